#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <vector>

#include "E2eDesktop.h"
#include "X11DesktopDriver.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Platform.h"

// What the typed services do on X11 beyond the contract: how often they ask the server, and
// the grabs of the X server's own (keyboard mappings, other instances).
namespace {

using platform::GrabResult;
using platform::KeyCombination;
using platform::WindowChange;

class X11WindowServiceTest : public ::testing::Test {
 protected:
  static PrivateDesktop& desktop() { return E2eEnvironment::desktop(); }
  X11DesktopDriver driver_;
};

// A manager restacking under a flood of windows sends a watched window's notices by the
// hundred. The event pump asks the server nothing for them (a press behind them would wait
// for each answer); the next turn reads the frame once and tells of the move.
TEST_F(X11WindowServiceTest, AStormOfNoticesIsReadOnceAfterThePump) {
  const auto id = driver_.makeWindow({400, 300}, false);
  std::vector<WindowChange> changes;
  auto subscription = driver_.x11().windows().subscribeChanges(
      id, [&changes](WindowChange change) { changes.push_back(change); });
  driver_.settle();
  QString error;
  const auto probe = platform::x11::X11Connection::open(desktop().display().toLocal8Bit(), &error);
  ASSERT_TRUE(probe) << error.toStdString();
  driver_.moveElsewhere(id, {300, 200});
  xcb_configure_notify_event_t notice{};
  notice.response_type = XCB_CONFIGURE_NOTIFY;
  notice.event = id;
  notice.window = id;
  notice.width = 400;
  notice.height = 300;
  for (int i = 0; i < 200; ++i) {
    xcb_send_event(probe->xcb(), 0, id, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&notice));
  }
  probe->sync();
  platform::x11::X11Connection& connection = driver_.x11().connection();
  connection.sync();
  xcb_connection_t* c = connection.xcb();
  const unsigned before = xcb_no_operation(c).sequence;
  connection.dispatchEvents();
  EXPECT_EQ(xcb_no_operation(c).sequence - before, 1u) << "the pump asked the server";
  const unsigned pumped = xcb_no_operation(c).sequence;
  runPostedEvents();
  EXPECT_LT(xcb_no_operation(c).sequence - pumped, 20u) << "the frame was read per notice";
  EXPECT_TRUE(waitUntil([&] { return !changes.empty(); }));
  EXPECT_EQ(changes.front(), WindowChange::Moved);
}

// A new keyboard mapping: the grabs are taken again before the handlers hear of it, and a
// press of one still arrives.
TEST_F(X11WindowServiceTest, AMappingChangeGrabsAgainThenTells) {
  driver_.makeWindow({300, 200}, false);
  platform::KeyGrabService& grabs = driver_.x11().keyGrabs();
  const KeyCombination optionThree{20, platform::kHotKeyOption};  // Alt+3
  ASSERT_EQ(grabs.grab(optionThree), GrabResult::Grabbed);
  std::vector<KeyCombination> pressed;
  auto presses = grabs.subscribePresses([&](KeyCombination c) { pressed.push_back(c); });
  // Another client's trial, from inside the handler: refused while the grab is in place.
  QString error;
  auto other = platform::x11::X11Platform::connect(desktop().display().toLocal8Bit(), &error);
  ASSERT_TRUE(other) << error.toStdString();
  int told = 0;
  bool heldWhenTold = false;
  auto mappings = grabs.subscribeMappingChanges([&] {
    ++told;
    heldWhenTold = other->keyGrabs().isHeldByAnotherProgram(optionThree);
  });
  int code = -1;
  desktop().run(QStringLiteral("xmodmap"),
                {QStringLiteral("-e"), QStringLiteral("keycode 12 = 3 numbersign")}, &code);
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(waitUntil([&] { return told > 0; }));
  EXPECT_TRUE(heldWhenTold);
  driver_.pressHotKey(20, platform::kHotKeyOption);
  EXPECT_TRUE(waitUntil([&] { return !pressed.empty(); }));
  grabs.release(optionThree);
}

// Each instance tells the server which combinations it holds: another one's grab is told
// from a third program's, and no longer once it lets go.
TEST_F(X11WindowServiceTest, AnotherInstancesGrabIsToldApart) {
  QString error;
  auto other = platform::x11::X11Platform::connect(desktop().display().toLocal8Bit(), &error);
  ASSERT_TRUE(other) << error.toStdString();
  const KeyCombination held{25, platform::kHotKeyCmd | platform::kHotKeyShift};  // Super+Shift+9
  platform::KeyGrabService& mine = driver_.x11().keyGrabs();
  ASSERT_EQ(other->keyGrabs().grab(held), GrabResult::Grabbed);
  EXPECT_EQ(mine.grab(held), GrabResult::HeldByAnotherProgram);
  EXPECT_TRUE(mine.isHeldByRunningInstance(held));
  EXPECT_FALSE(other->keyGrabs().isHeldByRunningInstance(held)) << "its own grab";
  other->keyGrabs().release(held);
  runPostedEvents();  // let go of at the end of the turn
  other->connection().sync();
  EXPECT_FALSE(mine.isHeldByRunningInstance(held));
  EXPECT_EQ(mine.grab(held), GrabResult::Grabbed);
  mine.release(held);
}

}  // namespace
