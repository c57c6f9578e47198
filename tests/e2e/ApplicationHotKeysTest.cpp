#include <gtest/gtest.h>

#include <QProcess>
#include <cmath>

#include "E2eDesktop.h"
#include "geometry/GeometryText.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Windows.h"
#include "support/ReadinessSocket.h"

// The real binary on a private desktop with two monitors of different sizes (L 1440 × 900
// at the origin, R 1920 × 1080 right of it): the default shortcuts Alt-1 to Alt-4 size the
// focused xterm on either monitor, and the move shortcut from the user defaults sends it
// from one monitor to the other, scaled by the two monitors' sizes.
namespace {

using platform::x11::X11Windows;

const Rect kLeft(0, 0, 1440, 900);
const Rect kRight(1440, 0, 1920, 1080);

// Alt-1 .. Alt-4: "Full Screen", "Centered Large", "Centered Medium", "Centered Small".
struct Shortcut {
  const char* keys;
  double scale;
};
const Shortcut kDefaults[] = {{"alt+1", 1.0}, {"alt+2", 0.9}, {"alt+3", 0.8}, {"alt+4", 0.65}};

Rect centred(const Rect& display, double scale) {
  const double w = display.width() * scale, h = display.height() * scale;
  return Rect(display.x() + (display.width() - w) / 2, display.y() + (display.height() - h) / 2, w,
              h);
}

// The frame as the window manager left it: the position to the pixel, the size within one
// of xterm's character cells below the one asked for (the manager keeps its size steps).
bool near(const Rect& actual, const Rect& wanted) {
  constexpr double kCell = 24;
  const auto size = [](double got, double want) { return got <= want + 1 && got > want - kCell; };
  return std::abs(actual.x() - wanted.x()) <= 1 && std::abs(actual.y() - wanted.y()) <= 1 &&
         size(actual.width(), wanted.width()) && size(actual.height(), wanted.height());
}

class ApplicationHotKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startProbedDesktop(desktop, false, probe, windows));
    // The move shortcut: Ctrl+Alt+N (key code 45, Control and Option).
    setUserDefault(desktop, QStringLiteral("MoveToNextWindowKeyEventKeyCode"), 45);
    setUserDefault(desktop, QStringLiteral("MoveToNextWindowKeyEventKeyModifiers"), 0xC0000);

    window = startFocusedXterm(desktop, *probe, *windows, QStringLiteral("80x24+150+120"));
    ASSERT_NE(window, 0u) << "xterm never showed or never became the focused window";

    // The application, started while the xterm is in front, tracks it from the start.
    QByteArray err;
    ASSERT_NO_FATAL_FAILURE(startPanewardOn(desktop, paneward, ready, {}, &err));
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
  }

  void TearDown() override {
    if (paneward.state() == QProcess::Running) {
      paneward.terminate();
      EXPECT_TRUE(paneward.waitForFinished(10000));
      EXPECT_EQ(paneward.exitCode(), 0) << paneward.readAllStandardError().toStdString();
    }
  }

  Rect frame() {
    const auto g = windows->geometry(window);
    return g ? g->frame() : Rect();
  }
  // Presses the keys, then waits until the frame is `wanted` and has stayed so for a moment
  // (the application's own view of the window follows the manager's notices).
  bool pressAndWait(const char* keys, const std::function<bool(const Rect&)>& wanted) {
    pressKeys(desktop, {QString::fromLatin1(keys)});
    return settlesTo([&] { return frame(); }, wanted);
  }
  void expectDefaultsOn(const Rect& display) {
    for (const Shortcut& s : kDefaults) {
      const Rect wanted = centred(display, s.scale);
      EXPECT_TRUE(pressAndWait(s.keys, [&](const Rect& f) { return near(f, wanted); }))
          << s.keys << ": " << NSStringFromRect(frame()).toStdString() << ", wanted "
          << NSStringFromRect(wanted).toStdString();
    }
  }
  // The frame the move gives: the offset from the display's corner and the size, scaled by
  // the two displays' sizes.
  static Rect moved(const Rect& r, const Rect& from, const Rect& to) {
    const double sx = to.width() / from.width(), sy = to.height() / from.height();
    return Rect(std::abs(std::abs(from.x()) - std::abs(r.x())) * sx + to.x(),
                std::abs(std::abs(from.y()) - std::abs(r.y())) * sy + to.y(), r.width() * sx,
                r.height() * sy);
  }
  void expectMove(const Rect& from, const Rect& to) {
    const Rect before = frame();
    const Rect wanted = moved(before, from, to);
    EXPECT_TRUE(pressAndWait("ctrl+alt+n", [&](const Rect& f) { return near(f, wanted); }))
        << NSStringFromRect(before).toStdString() << " moved to "
        << NSStringFromRect(frame()).toStdString() << ", wanted "
        << NSStringFromRect(wanted).toStdString();
  }

  PrivateDesktop desktop;
  std::unique_ptr<platform::x11::X11Connection> probe;
  std::unique_ptr<X11Windows> windows;
  std::uint32_t window = 0;
  ReadinessSocket ready;
  QProcess paneward;
};

TEST_F(ApplicationHotKeys, DefaultShortcutsSizeTheXtermAndTheMoveShortcutCyclesMonitors) {
  expectDefaultsOn(kLeft);
  expectMove(kLeft, kRight);  // "Centered Small" on L, scaled onto R
  expectDefaultsOn(kRight);
  expectMove(kRight, kLeft);  // the last monitor's next is the first
  // A full-screen window fills the next monitor.
  const Rect full = centred(kLeft, 1.0);
  ASSERT_TRUE(pressAndWait("alt+1", [&](const Rect& f) { return near(f, full); }));
  EXPECT_TRUE(pressAndWait("ctrl+alt+n", [&](const Rect& f) { return near(f, kRight); }))
      << NSStringFromRect(frame()).toStdString();
  EXPECT_EQ(paneward.state(), QProcess::Running);
}

}  // namespace
