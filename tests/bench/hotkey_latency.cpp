// Time from a hot-key press (`xdotool key`) to the window's new geometry on the server,
// through the backend's hot keys and accessibility writes, on private X servers with each
// window manager named on the command line (default: icewm openbox). Prints the median and
// spread of N presses (default 50); it measures, it does not judge.
//
//   hotkey_latency [--presses N] [wm...]

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11Windows.h"
#include "support/PrivateDesktop.h"

using namespace platform;
using platform::x11::X11Platform;

namespace {

struct Bench {
  X11Platform* backend = nullptr;
  Rect frames[2] = {{100, 100, 640, 480}, {1600, 200, 800, 600}};
  int next = 0;
  QElapsedTimer handled;
  qint64 handlerAt = 0;
  qint64 handlerDone = 0;
};
Bench g_bench;

// Moves the focused window to the next of two frames, as an apply does: position, size,
// position, through the accessibility service.
OSStatus onHotKey(EventHandlerCallRef, EventRef, void*) {
  AccessibilityService& ax = g_bench.backend->accessibility();
  g_bench.handlerAt = g_bench.handled.nsecsElapsed();
  AXAttributeValue app;
  if (ax.copyAttributeValue(ax.createSystemWide(),
                            QString::fromLatin1(kAXFocusedApplicationAttribute),
                            &app) != kAXErrorSuccess) {
    return kNoErr;
  }
  AXAttributeValue window;
  ax.copyAttributeValue(std::get<AXElementRef>(app), QString::fromLatin1(kAXFocusedWindowAttribute),
                        &window);
  const AXElementRef* w = std::get_if<AXElementRef>(&window);
  if (!w) return kNoErr;
  const Rect f = g_bench.frames[g_bench.next];
  ax.setAttributeValue(*w, QString::fromLatin1(kAXPositionAttribute), AXValue{f.origin});
  ax.setAttributeValue(*w, QString::fromLatin1(kAXSizeAttribute), AXValue{f.size});
  ax.setAttributeValue(*w, QString::fromLatin1(kAXPositionAttribute), AXValue{f.origin});
  g_bench.handlerDone = g_bench.handled.nsecsElapsed();
  return kNoErr;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

int runOne(const QString& wm, int presses) {
  PrivateDesktop desktop(wm);
  QString error;
  if (!desktop.start(&error)) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(wm), qPrintable(error));
    return 1;
  }
  std::unique_ptr<X11Platform> backend =
      X11Platform::connect(desktop.display().toLocal8Bit(), &error);
  auto probe = x11::X11Connection::open(desktop.display().toLocal8Bit(), &error);
  if (!backend || !probe) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(wm), qPrintable(error));
    return 1;
  }
  g_bench.backend = backend.get();
  x11::X11Windows windows(*probe);
  const std::uint32_t id =
      desktop.startTestWindow({QStringLiteral("--geometry"), QStringLiteral("400x300+100+100")});
  // A manager that is still starting may not focus a new window by itself.
  if (id &&
      !waitUntil([&] { return windows.activeWindow() == id; }, std::chrono::milliseconds(1000))) {
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(id)});
  }
  if (!id || !waitUntil([&] { return windows.activeWindow() == id; })) {
    std::fprintf(stderr, "%s: the test window never became active\n", qPrintable(wm));
    return 1;
  }
  HotKeyService& hotKeys = backend->hotKeys();
  EventHotKeyRef hotKey;
  EventHandlerRef handler;
  const EventTypeSpec spec{kEventClassKeyboard, kEventHotKeyPressed};
  hotKeys.installEventHandler(hotKeys.applicationEventTarget(), onHotKey, 1, &spec, nullptr,
                              &handler);
  if (hotKeys.registerEventHotKey(18, kHotKeyOption, {0, 1}, hotKeys.applicationEventTarget(), 0,
                                  &hotKey) != kNoErr) {
    std::fprintf(stderr, "%s: could not register Option-1\n", qPrintable(wm));
    return 1;
  }

  std::vector<double> total, toHandler, inHandler;
  for (int i = 0; i < presses; ++i) {
    g_bench.next = (i + 1) % 2;
    const Rect target = g_bench.frames[g_bench.next];
    g_bench.handlerAt = 0;
    g_bench.handled.start();
    QProcess press;
    press.setProcessEnvironment(desktop.environment());  // the private display only
    press.setProgram(QStringLiteral("xdotool"));
    press.setArguments({QStringLiteral("key"), QStringLiteral("alt+1")});
    press.start();
    const bool ok = waitUntil(
        [&] {
          const auto g = windows.geometry(id);
          return g && g->frame() == target;
        },
        std::chrono::milliseconds(3000));
    const double ms = g_bench.handled.nsecsElapsed() / 1e6;
    // The next press starts after this one's key release.
    press.waitForFinished(3000);
    if (!ok) {
      std::fprintf(stderr, "%s: press %d did not reach the target frame\n", qPrintable(wm), i);
      continue;
    }
    total.push_back(ms);
    if (g_bench.handlerAt) {
      toHandler.push_back(g_bench.handlerAt / 1e6);
      inHandler.push_back((g_bench.handlerDone - g_bench.handlerAt) / 1e6);
    }
  }
  std::printf(
      "%-8s presses %3zu  press→geometry median %6.2f ms  p90 %6.2f ms  "
      "(press→handler %6.2f ms; lookup and writes inside the handler %5.2f ms)\n",
      qPrintable(wm), total.size(), median(total), percentile(total, 0.9), median(toHandler),
      median(inHandler));
  hotKeys.unregisterEventHotKey(hotKey);
  hotKeys.removeEventHandler(handler);
  g_bench.backend = nullptr;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Never the user's folders or display.
  QTemporaryDir home;
  usePrivateUserFolders(home);
  QApplication app(argc, argv);
  int presses = 50;
  QStringList wms;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--presses") && i + 1 < args.size()) {
      presses = std::max(1, args[++i].toInt());
    } else {
      wms << args[i];
    }
  }
  if (wms.isEmpty()) wms = {QStringLiteral("icewm"), QStringLiteral("openbox")};
  int status = 0;
  for (const QString& wm : wms) {
    qunsetenv("DISPLAY");
    status |= runOne(wm, presses);
  }
  return status;
}
