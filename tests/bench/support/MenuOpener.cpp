/*
 * Drives the simulated status item's menu through an opening and a closing and files the timings
 * as samples. An opening arms the paint watch, clicks the icon, and splits the time at the moment
 * aboutToShow has run its handlers, so rebuild and paint add up to total. The removal of the
 * menu's items is timed separately, after the menu has been hidden, by moving the simulated clock
 * forward.
 */
#include "MenuOpener.h"

#include <time.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <cstdio>
#include <vector>

#include "app/StatusItemController.h"
#include "support/SimApplication.h"

namespace {

using Clock = FirstPaint::Clock;

constexpr auto kPaintTimeout = std::chrono::seconds(30);

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Counts the calling thread's processor time only, so time spent blocked is left out: 2 s and
// 500000000 ns give 2500 ms.
double threadCpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

}  // namespace

// The kernel gives the value in kB, so a line "VmRSS: 204800 kB" becomes 200 MB.
double MenuOpener::residentMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
  }
  return 0;
}

namespace {

// Several passes, because handling one event can post others that only a later pass delivers.
void settle() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

}  // namespace

MenuOpener::MenuOpener(SimApplication& sim, FirstPaint& paint, const Rect& icon)
    : sim_(sim), menu_(sim.desktop().simStatusItem().menu()), paint_(paint), icon_(icon) {
  // After the controller's own handler, which was connected at launch.
  QObject::connect(menu_, &QMenu::aboutToShow, menu_, [this] { rebuilt_ = Clock::now(); });
}

bool MenuOpener::open(bool flat, Figures& into) {
  // Clears the previous opening's stamp, which would otherwise pass the check below even if
  // aboutToShow did not fire this time.
  rebuilt_.reset();
  paint_.watch(menu_);
  const double cpuStart = threadCpuMs();
  const Clock::time_point start = Clock::now();
  auto& item = sim_.desktop().simStatusItem();
  if (flat) {
    // The tray host opens the menu itself on a context request, at the pointer on the icon.
    item.click(platform::StatusItemActivation::Context);
    // The icon is in device pixels but popup() takes device-independent ones: with x 100, width 24
    // and scale 2 the menu opens at (100 + 12) / 2 = 56.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal scale = screen ? screen->devicePixelRatio() : 1.0;
    menu_->popup(QPoint(int((icon_.x() + icon_.width() / 2) / scale),
                        int((icon_.y() + icon_.height() / 2) / scale)));
  } else {
    item.click(platform::StatusItemActivation::Trigger);
  }
  const std::optional<Clock::time_point> painted = paint_.wait(kPaintTimeout);
  if (!painted || !rebuilt_) {
    std::fprintf(stderr, "the menu was not painted within %lld s\n",
                 static_cast<long long>(kPaintTimeout.count()));
    return false;
  }
  into.rebuild.add(msBetween(start, *rebuilt_));
  into.paint.add(msBetween(*rebuilt_, *painted));
  into.total.add(msBetween(start, *painted));
  into.cpu.add(threadCpuMs() - cpuStart);
  into.residentOpen.add(residentMb());
  if (!flat && !openSubmenu(into)) return false;
  menu_->hide();
  settle();
  return true;
}

void MenuOpener::waitForRemoval(Figures& into) {
  const StatusItemController& controller = *sim_.controller();
  if (!controller.isMenuRemovalPending()) return;
  // The removal runs when its delay is up on the desktop's clock: moved on here, it runs now,
  // and its own work is what is timed.
  const Clock::time_point start = Clock::now();
  sim_.desktop().simClock().advance(std::chrono::milliseconds(500));
  // Objects handed to deleteLater() are destroyed here, inside the timed span, instead of in a
  // later turn of the event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  into.removal.add(msBetween(start, Clock::now()));
  into.residentClosed.add(residentMb());
}

bool MenuOpener::openSubmenu(Figures& into) {
  std::vector<QAction*> applications;
  for (QAction* action : menu_->actions()) {
    if (action->menu()) applications.push_back(action);
  }
  // No application with a submenu counts as success but adds no sample, so submenu can hold fewer
  // values than total.
  if (applications.empty()) return true;
  // The first: a menu taller than the screen scrolls, and shows only the items at its top.
  QAction* application = applications.front();
  paint_.watch(application->menu());
  const Clock::time_point start = Clock::now();
  menu_->setActiveAction(application);
  const std::optional<Clock::time_point> painted = paint_.wait(kPaintTimeout);
  if (!painted) {
    std::fprintf(stderr, "the submenu was not painted\n");
    return false;
  }
  into.submenu.add(msBetween(start, *painted));
  application->menu()->hide();
  return true;
}
