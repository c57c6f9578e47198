/*
 * Runs one window on a private desktop and reads its frame back over a separate X connection, for
 * comparison with frames computed here. startDesktop comes first, since it fills the `probe` and
 * `windows` that later steps dereference. A window is then started and its id kept in `window`,
 * which frame() and the waits built on it read.
 */
#include "PanewardFixture.h"

#include <cmath>

#include "E2eDesktop.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Windows.h"

PanewardFixture::PanewardFixture() = default;

PanewardFixture::~PanewardFixture() {
  // The members are destroyed after this body, so the desktop is still up while the application
  // exits.
  if (paneward.state() != QProcess::NotRunning) {
    paneward.terminate();
    EXPECT_TRUE(paneward.waitForFinished(10000));
    EXPECT_EQ(paneward.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(paneward.exitCode(), 0) << paneward.readAllStandardError().toStdString();
  }
}

void PanewardFixture::startDesktop(bool taskBar) {
  startProbedDesktop(desktop, taskBar, probe, windows);
}

void PanewardFixture::setUserDefault(const QString& key, const QVariant& value) {
  ::setUserDefault(desktop, key, value);
}

bool PanewardFixture::startFocusedTestWindow(const QString& geometry) {
  window = desktop.startTestWindow({QStringLiteral("--geometry"), geometry});
  return desktop.activate(window, [&] {
    // Having the focus is not enough: a top extent above 0 shows the decorations are on, so
    // frame() counts them from the start.
    const auto g = windows->geometry(window);
    return windows->activeWindow() == window && g && g->extents.top > 0 &&
           isListedClient(*probe, window);
  });
}

bool PanewardFixture::startFocusedXterm(const QString& geometry) {
  window = ::startFocusedXterm(desktop, *probe, *windows, geometry);
  return window != 0;
}

void PanewardFixture::startPaneward(const QProcessEnvironment& extra) {
  QByteArray err;
  // A fatal failure returns from this function alone, so callers need the same wrapper to stop.
  ASSERT_NO_FATAL_FAILURE(startPanewardOn(desktop, paneward, ready_, extra, &err));
  EXPECT_TRUE(err.isEmpty()) << err.toStdString();  // a healthy start says nothing
}

Rect PanewardFixture::frame() {
  const auto g = windows->geometry(window);
  // No geometry gives a default Rect, so waits can go on polling.
  return g ? g->frame() : Rect();
}

bool PanewardFixture::settlesTo(const std::function<bool(const Rect&)>& wanted) {
  return ::settlesTo([&] { return frame(); }, wanted);
}

bool PanewardFixture::pressAndWait(const QString& keys,
                                   const std::function<bool(const Rect&)>& wanted) {
  desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
  return settlesTo(wanted);
}

Rect PanewardFixture::centred(const Rect& display, double scale) {
  const double w = display.width() * scale, h = display.height() * scale;
  // At 0.8 of a 1440 × 900 display at the origin: 1152 × 720 at (144, 90).
  return Rect(display.x() + (display.width() - w) / 2, display.y() + (display.height() - h) / 2, w,
              h);
}

Rect PanewardFixture::moved(const Rect& r, const Rect& from, const Rect& to) {
  const auto sx = static_cast<float>(to.width() / from.width());
  const auto sy = static_cast<float>(to.height() / from.height());
  const float offX =
      std::abs(std::abs(static_cast<float>(from.x())) - std::abs(static_cast<float>(r.x())));
  const float offY =
      std::abs(std::abs(static_cast<float>(from.y())) - std::abs(static_cast<float>(r.y())));
  // From a 1440 wide display at x 0 to a 1920 wide one at x 1440, a frame at x 150 lands at 150 ×
  // 4/3 + 1440 = 1640.
  return Rect(static_cast<double>(offX * sx) + to.x(), static_cast<double>(offY * sy) + to.y(),
              sx * r.width(), sy * r.height());
}

bool PanewardFixture::near(const Rect& actual, const Rect& wanted, double tolerance) {
  return std::abs(actual.x() - wanted.x()) <= tolerance &&
         std::abs(actual.y() - wanted.y()) <= tolerance &&
         std::abs(actual.width() - wanted.width()) <= tolerance &&
         std::abs(actual.height() - wanted.height()) <= tolerance;
}
