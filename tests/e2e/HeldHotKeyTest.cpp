#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <cstdlib>

#include "E2eDesktop.h"
#include "PanewardFixture.h"
#include "geometry/GeometryText.h"
#include "platform/x11/X11Connection.h"

// The real binary started while another client holds one of its default shortcuts: once
// that client is gone, the shortcut comes back with the next keyboard mapping change.
namespace {

const Rect kLeft(0, 0, 1440, 900);
constexpr xcb_keycode_t kKey3 = 12;  // the "3" key on an evdev keyboard

// Whether a client holds Alt+3: the probe's own trial grab is refused. A granted trial is
// given back at once.
bool altThreeHeld(platform::x11::X11Connection& probe) {
  xcb_connection_t* c = probe.xcb();
  xcb_generic_error_t* error =
      xcb_request_check(c, xcb_grab_key_checked(c, 1, probe.root(), XCB_MOD_MASK_1, kKey3,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  if (error) {
    std::free(error);
    return true;
  }
  xcb_ungrab_key(c, kKey3, probe.root(), XCB_MOD_MASK_1);
  probe.sync();
  return false;
}

class HeldHotKey : public PanewardFixture {};

TEST_F(HeldHotKey, AShortcutHeldAtStartWorksAfterTheHolderLeavesAndTheMappingChanges) {
  ASSERT_NO_FATAL_FAILURE(startDesktop());
  QProcess* holder = desktop.startClient(QStringLiteral(PANEWARD_TEST_CLIENT),
                                         {QStringLiteral("--grab"), QStringLiteral("12:8")});
  ASSERT_TRUE(holder->waitForReadyRead(10000));
  ASSERT_EQ(holder->readLine().trimmed(), QByteArray("grabbed"));
  ASSERT_TRUE(startFocusedTestWindow(QStringLiteral("400x300+100+100")));
  ASSERT_NO_FATAL_FAILURE(startPaneward());

  holder->kill();
  ASSERT_TRUE(holder->waitForFinished(10000));
  // Refused at the start, and nothing has asked again yet: free once the server has seen
  // the holder go.
  ASSERT_TRUE(waitUntil([&] { return !altThreeHeld(*probe); }, std::chrono::milliseconds(5000)));

  // The key keeps what it types; the server still tells every client of a new mapping.
  int code = -1;
  desktop.run(QStringLiteral("xmodmap"),
              {QStringLiteral("-e"), QStringLiteral("keycode 12 = 3 numbersign")}, &code);
  ASSERT_EQ(code, 0);
  // The application grabs the key again on the mapping's notice. Presses are tried until one
  // reaches it (one before its grab goes to the window): a grab of the test's own, to look,
  // would take the key in the moment the application asks for it, and it would not ask again.
  const Rect medium = centred(kLeft, 0.8);
  bool applied = false;
  for (QDeadlineTimer until(10000); !applied && !until.hasExpired();) {
    pressKeys(desktop, {QStringLiteral("alt+3")});
    applied = waitUntil([&] { return near(frame(), medium); }, std::chrono::milliseconds(1000));
  }
  EXPECT_TRUE(applied && settlesTo([&](const Rect& f) { return near(f, medium); }))
      << "the application never grabbed Alt+3 again: " << NSStringFromRect(frame()).toStdString()
      << ", wanted " << NSStringFromRect(medium).toStdString();
}

// `diagnose` beside the running application tells its grabs from another client's.
TEST_F(HeldHotKey, DiagnoseTellsTheApplicationsOwnGrabsFromAnotherClients) {
  ASSERT_NO_FATAL_FAILURE(startDesktop());
  QProcess* holder = desktop.startClient(QStringLiteral(PANEWARD_TEST_CLIENT),
                                         {QStringLiteral("--grab"), QStringLiteral("11:8")});
  ASSERT_TRUE(holder->waitForReadyRead(10000));
  ASSERT_EQ(holder->readLine().trimmed(), QByteArray("grabbed"));  // Alt+2
  ASSERT_TRUE(startFocusedTestWindow(QStringLiteral("400x300+100+100")));
  ASSERT_NO_FATAL_FAILURE(startPaneward());

  int code = -1;
  const QString report =
      desktop.run(QStringLiteral(PANEWARD_BINARY), {QStringLiteral("diagnose")}, &code);
  EXPECT_EQ(code, 0);
  for (const char* line : {"\"Full Screen\" (defaults): held by Paneward\n",
                           "\"Centered Large\" (defaults): held by another program\n",
                           "\"Centered Medium\" (defaults): held by Paneward\n",
                           "\"Centered Small\" (defaults): held by Paneward\n"}) {
    EXPECT_TRUE(report.contains(QLatin1String(line))) << "missing: " << line << "in:\n"
                                                      << report.toStdString();
  }
  // The check took nothing from the application: Alt+1 still works.
  EXPECT_TRUE(pressAndWait(QStringLiteral("alt+1"), [&](const Rect& f) { return near(f, kLeft); }))
      << NSStringFromRect(frame()).toStdString();
}

}  // namespace
