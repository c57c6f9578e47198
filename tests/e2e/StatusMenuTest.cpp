#include <gtest/gtest.h>

#include <QProcess>
#include <cmath>

#include "E2eDesktop.h"
#include "geometry/GeometryText.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Windows.h"
#include "support/ReadinessSocket.h"

// The real binary's status menu on an XEmbed tray: a left click on the icon opens the menu,
// and choosing "Centered Small" from it sizes the focused xterm; a click soon after the menu
// closed opens it again.
namespace {

using platform::x11::X11Windows;

const Rect kLeft(0, 0, 1440, 900);

class StatusMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startProbedDesktop(desktop, true, probe, windows));
    window = startFocusedXterm(desktop, *probe, *windows, QStringLiteral("80x24+150+120"));
    ASSERT_NE(window, 0u) << "xterm never showed or never became the focused window";
    QProcessEnvironment env;
    // The tray icon and the menu need the toolkit on the private display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QByteArray err;
    ASSERT_NO_FATAL_FAILURE(startPanewardOn(desktop, paneward, ready, env, &err));
  }
  void TearDown() override {
    if (paneward.state() == QProcess::Running) {
      paneward.terminate();
      EXPECT_TRUE(paneward.waitForFinished(10000));
    }
  }

  QStringList visibleWindows() { return ::visibleWindows(desktop); }
  Rect frame() {
    const auto g = windows->geometry(window);
    return g ? g->frame() : Rect();
  }

  PrivateDesktop desktop;
  std::unique_ptr<platform::x11::X11Connection> probe;
  std::unique_ptr<X11Windows> windows;
  std::uint32_t window = 0;
  ReadinessSocket ready;
  QProcess paneward;
};

TEST_F(StatusMenu, ALeftClickOpensTheMenuAndItsItemSizesTheFocusedWindow) {
  const QStringList before = shownWindows(desktop);
  ASSERT_FALSE(before.isEmpty()) << "the status item never showed";
  // The menu is a new window of the application.
  ASSERT_TRUE(opensMenu(desktop, before.front(), before)) << "no menu opened";
  // From the top: "Save window position…", "Move to next display", then the top list
  // sorted by name ("Centered Large", "Centered Medium", "Centered Small"); disabled items
  // and separators are skipped.
  desktop.run(QStringLiteral("xdotool"),
              {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"),
               QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
               QStringLiteral("Return")});
  // Within what the manager's task bar leaves of the monitor.
  const Rect usable = usableAreaOf(desktop, kLeft);
  const double w = usable.width() * 0.65, h = usable.height() * 0.65;
  const Rect wanted(usable.x() + (usable.width() - w) / 2, usable.y() + (usable.height() - h) / 2,
                    w, h);
  const auto near = [&](const Rect& f) {
    return std::abs(f.x() - wanted.x()) <= 1 && std::abs(f.y() - wanted.y()) <= 1 &&
           f.width() <= wanted.width() + 1 && f.width() > wanted.width() - 24 &&
           f.height() <= wanted.height() + 1 && f.height() > wanted.height() - 24;
  };
  EXPECT_TRUE(waitUntil([&] { return near(frame()); }, std::chrono::milliseconds(10000)))
      << NSStringFromRect(frame()).toStdString() << ", wanted "
      << NSStringFromRect(wanted).toStdString();
  EXPECT_TRUE(waitUntil([&] { return visibleWindows().size() == before.size(); },
                        std::chrono::milliseconds(10000)))
      << "the menu stayed open";
}

TEST_F(StatusMenu, AClickSoonAfterTheMenuClosedOpensItAgain) {
  const QStringList before = shownWindows(desktop);
  ASSERT_FALSE(before.isEmpty()) << "the status item never showed";
  ASSERT_TRUE(opensMenu(desktop, before.front(), before)) << "no menu opened";
  const Rect icon = placeOf(desktop, before.front());
  pressKeys(desktop, {QStringLiteral("Escape")});
  ASSERT_TRUE(waitUntil([&] { return visibleWindows().size() == before.size(); },
                        std::chrono::milliseconds(10000)))
      << "the menu stayed open";
  // At the same place and within the double-click interval of the first press: the
  // toolkit reports this one as a double click.
  clickMiddleOf(desktop, icon);
  EXPECT_FALSE(newVisibleWindow(desktop, before).isEmpty()) << "no menu opened";
}

}  // namespace
