#include "app/HotKeyPolicy.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "core/Model.h"
#include "core/WindowState.h"
#include "platform/KeyboardLayout.h"
#include "platform/sim/SimDesktop.h"
#include "shortcuts/CarbonKeyEvent.h"

// Which states a store's lists give a grab to, decided without a registry or a controller;
// and which events put the grabs back while a popover is open.
namespace {

constexpr std::uint64_t kKey1 = 18;  // Alt+1 is "Full Screen"'s
constexpr std::uint64_t kKeyE = 14;
constexpr std::uint64_t kOption = platform::kModifierOption;
const QString kEditor = QStringLiteral("org.example.Editor");
const QString kWriter = QStringLiteral("org.example.Writer");

// A custom state for the global list (no bundle identifier) or an application's; a key code
// of 0 stands for no shortcut.
struct Custom {
  const char* name;
  QString bundleId;
  std::uint64_t keyCode;
};

struct Case {
  const char* what;
  std::vector<Custom> states;  // added in this order
  std::optional<QString> front;
  QStringList grabbed;  // in the order of the combination keys
};

const QStringList kDefaults = {"Full Screen", "Centered Large", "Centered Medium",
                               "Centered Small"};

QStringList with(QStringList names, int at, const QString& name) {
  names[at] = name;
  return names;
}

TEST(HotKeyPolicy, TheApplicationInFrontWinsOverTheGlobalsOverTheDefaults) {
  const Case cases[] = {
      {"defaults alone", {}, std::nullopt, kDefaults},
      {"a global state takes a default's shortcut",
       {{"Global", {}, kKey1}},
       std::nullopt,
       with(kDefaults, 0, "Global")},
      {"the application's state over the global one",
       {{"Global", {}, kKey1}, {"Editor's", kEditor, kKey1}},
       kEditor,
       with(kDefaults, 0, "Editor's")},
      {"another application's states grab nothing",
       {{"Global", {}, kKey1}, {"Editor's", kEditor, kKey1}, {"Editor E", kEditor, kKeyE}},
       kWriter,
       with(kDefaults, 0, "Global")},
      {"no application tracked: only defaults and globals",
       {{"Editor's", kEditor, kKey1}},
       std::nullopt,
       kDefaults},
      {"the later of two global states",
       {{"First", {}, kKeyE}, {"Second", {}, kKeyE}},
       std::nullopt,
       QStringList{"Second"} + kDefaults},
      {"a state without a shortcut grabs none",
       {{"Bare", {}, 0}, {"Editor bare", kEditor, 0}},
       kEditor,
       kDefaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::sim::SimDesktop desk;
    const auto model = std::make_shared<Model>();
    for (const Custom& custom : c.states) {
      auto state = WindowState::windowStateIsDefault(false, custom.bundleId.isEmpty());
      state->setWindowStateName(QString::fromUtf8(custom.name));
      if (!custom.bundleId.isEmpty()) state->setAppBundleId(custom.bundleId);
      if (custom.keyCode)
        state->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(custom.keyCode, kOption));
      ASSERT_TRUE(model->addWindowState(state));
    }
    std::optional<platform::RunningApplication> front;
    if (c.front) front = platform::RunningApplication{*c.front, QStringLiteral("App"), 200, {}};
    const HotKeyPolicy policy(model, {}, {}, {}, {});
    QStringList grabbed;
    for (const auto& state : policy.statesToGrab(front)) grabbed << state->windowStateName();
    EXPECT_EQ(grabbed, c.grabbed);
  }
}

// The bare key A has the combination key 0, as a state without a shortcut would have: a
// later state without one does not take its grab.
TEST(HotKeyPolicy, TheBareKeyAIsAShortcutAndNoShortcutIsNone) {
  platform::sim::SimDesktop desk;
  const auto model = std::make_shared<Model>();
  auto bareA = WindowState::windowStateIsDefault(false, true);
  bareA->setWindowStateName(QStringLiteral("On A"));
  bareA->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(0, 0));
  auto none = WindowState::windowStateIsDefault(false, true);
  none->setWindowStateName(QStringLiteral("No shortcut"));
  ASSERT_TRUE(model->addWindowState(bareA));
  ASSERT_TRUE(model->addWindowState(none));
  const HotKeyPolicy policy(model, {}, {}, {}, {});
  const auto grabbed = policy.statesToGrab(std::nullopt);
  EXPECT_NE(std::find(grabbed.begin(), grabbed.end(), bareA), grabbed.end());
  EXPECT_EQ(std::find(grabbed.begin(), grabbed.end(), none), grabbed.end());
}

TEST(HotKeyPolicy, APopoverKeepsTheGrabsOutUntilItsFlowEnds) {
  struct Row {
    bool save;
    bool edit;
    bool afterStoreChange;
    bool afterActivation;
  };
  const Row rows[] = {
      {false, false, true, true},
      // The open save popover follows the application that comes to the front instead.
      {true, false, false, false},
      // The open edit popover keeps them out too, whatever comes to the front.
      {false, true, false, false},
      {true, true, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "save " << r.save << ", edit " << r.edit);
    EXPECT_EQ(HotKeyPolicy::grabsAfterStoreChange({r.save, r.edit}), r.afterStoreChange);
    EXPECT_EQ(HotKeyPolicy::grabsAfterActivation({r.save, r.edit}), r.afterActivation);
  }
}

}  // namespace
