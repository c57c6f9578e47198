/*
 * Checks ApplyWindowStateCommand through its return value, the frame of a simulated window, the
 * beeps and the usage events. SetUp() puts an Editor window on one 1440 x 900 display, launches
 * the application and stores one custom state; perform() then builds a fresh command on the live
 * controller and runs it directly. The return value says whether a state was found, which is
 * separate from whether the window could take it.
 */
#include "app/ApplyWindowStateCommand.h"

#include <gtest/gtest.h>

#include "ControllerDesktop.h"
#include "core/Model.h"
#include "core/WindowState.h"

namespace {

using platform::sim::SimWindows;

class ApplyWindowStateCommandTest : public ::testing::Test, protected ControllerDesktop {
 protected:
  void SetUp() override {
    desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
    window = ax().addWindow(kEditorPid, Rect(100, 100, 800, 600));
    // Activated before the launch, so the controller finds Editor in front from the start, without
    // a notice to wait for.
    ax().activate(kEditorPid, false);
    sim.launch();
    // A state captured from Writer, applied while Editor is in front.
    auto editor = WindowState::windowStateIsDefault(false, false);
    editor->setWindowStateName(QStringLiteral("Editor"));
    editor->setAppBundleId(QStringLiteral("org.example.Writer"));
    editor->setAppName(QStringLiteral("Writer"));
    editor->setOriginalWindowRect(Rect(10, 40, 500, 400));
    // The captured display matches the attached one, so applying this state needs no scaling and
    // gives exactly (10, 40, 500, 400).
    editor->setOriginalQuartzDisplayBounds(Rect(0, 0, 1440, 900));
    ASSERT_TRUE(sim.model().addWindowState(editor));
  }
  bool perform(const QVariantMap& arguments) {
    return ApplyWindowStateCommand(sim.controller()).performDefaultImplementation(arguments);
  }
  Rect frame() { return ax().window(window)->frame; }

  SimWindows::WindowId window = 0;
};

TEST_F(ApplyWindowStateCommandTest, FindsByExactNameAndStoredApplicationName) {
  struct Case {
    QVariantMap arguments;
    bool found;
    Rect frame;
  };
  const Rect unchanged(100, 100, 800, 600);
  const Case cases[] = {
      {{{"WindowStateName", "Full Screen"}}, true, Rect(0, 0, 1440, 900)},
      {{{"WindowStateName", "full screen"}}, false, unchanged},
      {{{"WindowStateName", "Full Screen "}}, false, unchanged},
      {{{"WindowStateName", "Full Screen"}, {"ApplicationName", "Editor"}}, false, unchanged},
      {{{"WindowStateName", "Editor"}, {"ApplicationName", "Writer"}},
       true,
       Rect(10, 40, 500, 400)},
      {{{"WindowStateName", "Editor"}, {"ApplicationName", "writer"}}, false, unchanged},
      {{{"WindowStateName", "Editor"}}, true, Rect(10, 40, 500, 400)},
      {{{"ApplicationName", "Writer"}}, false, unchanged},
      {{}, false, unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringList(c.arguments.keys()).join(',').toStdString() + " " +
                 c.arguments.value("WindowStateName").toString().toStdString());
    // A case that matches moves the window, so each one starts from the same frame; otherwise a
    // miss after a match would be compared against the moved frame.
    ax().setFrame(window, unchanged);
    settle();
    EXPECT_EQ(perform(c.arguments), c.found);
    EXPECT_EQ(frame(), c.frame);
  }
  EXPECT_EQ(desk().simSounds().beeps(), 0);
}

TEST_F(ApplyWindowStateCommandTest, AFixedWindowStillCountsAsFoundAndBeeps) {
  ax().setSizeSettable(window, false);
  // True although the size is fixed: the state exists, and the beep alone reports that the window
  // refused it.
  EXPECT_TRUE(perform({{"WindowStateName", "Full Screen"}}));
  EXPECT_EQ(desk().simSounds().beeps(), 1);
  EXPECT_EQ(usage(), QStringList{"ApplyWindowState"});
}

TEST_F(ApplyWindowStateCommandTest, NothingMatchesMakesNoSoundAndNoEvent) {
  EXPECT_FALSE(perform({{"WindowStateName", "Nowhere"}}));
  EXPECT_EQ(desk().simSounds().beeps(), 0);
  EXPECT_TRUE(usage().isEmpty());
}

TEST(ApplyWindowStateCommandWithoutApplication, GivesFalse) {
  EXPECT_FALSE(ApplyWindowStateCommand({}).performDefaultImplementation(
      {{"WindowStateName", "Full Screen"}}));
}

}  // namespace
