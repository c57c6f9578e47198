/*
 * Checks the verdict on a shortcut a user is about to assign: a refusal when another program holds
 * the keys, otherwise a note saying which of the clashing uses wins. The fixture fills a fresh
 * model before each test, and its helper passes the simulated desktop's key grabs and that model
 * to the code under test. Notes depend on the order in which states were added, so the setup
 * sequence is part of the expectations.
 */
#include "ui/ShortcutAvailability.h"

#include <gtest/gtest.h>

#include "core/Model.h"
#include "core/WindowState.h"
#include "platform/sim/SimDesktop.h"
#include "shortcuts/CarbonKeyEvent.h"

namespace {

constexpr std::uint64_t kOption = 0x80000;
constexpr std::uint64_t kControl = 0x40000;

// A store with the four defaults (Alt+1 to Alt+4), a global state on Ctrl+Alt+G and two
// states of Mail on Ctrl+Alt+M.
class ShortcutAvailabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model = std::make_shared<Model>();
    // Order matters: the two Mail states share one shortcut, and the cases below expect the later
    // one to win.
    global = add("Global", true, 5, kControl | kOption);
    mailFirst = add("Mail first", false, 46, kControl | kOption);
    mailSecond = add("Mail second", false, 46, kControl | kOption);
  }
  std::shared_ptr<WindowState> add(const QString& name, bool isGlobal, std::uint64_t keyCode,
                                   std::uint64_t flags) {
    auto state = WindowState::windowStateIsDefault(false, isGlobal);
    state->setWindowStateName(name);
    // A global state gets no application identity; the others must carry the same bundle id as the
    // mail scope below to count as Mail's own.
    if (!isGlobal) {
      state->setAppBundleId(QStringLiteral("org.example.Mail"));
      state->setAppName(QStringLiteral("Mail"));
    }
    state->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(keyCode, flags));
    EXPECT_TRUE(model->addWindowState(state));
    return state;
  }
  QMShortcutRecorder::Verdict verdict(const ShortcutAvailability::Scope& scope,
                                      const std::shared_ptr<WindowState>& editing,
                                      std::uint16_t keyCode, std::uint64_t flags) {
    return ShortcutAvailability::verdict(desk.keyGrabs(), model, scope, editing, keyCode, flags);
  }

  platform::sim::SimDesktop desk;
  std::shared_ptr<Model> model;
  std::shared_ptr<WindowState> global, mailFirst, mailSecond;
  const ShortcutAvailability::Scope mail{QStringLiteral("org.example.Mail"),
                                         QStringLiteral("Mail")};
  // An empty scope stands for a global state, one tied to no application.
  const ShortcutAvailability::Scope all{};
};

TEST_F(ShortcutAvailabilityTest, RefusesWhatAnotherProgramHoldsAndNotesWhichStateWins) {
  // The grab takes a different modifier encoding from verdict(): 0x1800 here is the same Ctrl+Alt
  // as kControl | kOption, 0xC0000, below.
  desk.simKeyGrabs().holdByOtherApplication(123, 0x1800);  // Ctrl+Alt+Left
  EXPECT_EQ(verdict(all, nullptr, 123, kControl | kOption).refusal,
            "Ctrl+Alt+Left is used by another program");

  struct Case {
    const char* what;
    ShortcutAvailability::Scope scope;
    std::shared_ptr<WindowState> editing;
    std::uint16_t keyCode;
    std::uint64_t flags;
    QString note;
  };
  // An empty note means no clash. With editing null the state counts as new and ranks after the
  // stored ones, so it beats both Mail states; editing mailFirst keeps its earlier place, so
  // mailSecond wins.
  const Case cases[] = {
      {"free", all, nullptr, 7, kControl | kOption, {}},
      {"a new global state over a default", all, nullptr, 18, kOption,
       "“Full Screen” also uses Alt+1; this state wins"},
      {"a new state of Mail over a global one", mail, nullptr, 5, kControl | kOption,
       "“Global” also uses Ctrl+Alt+G; this state wins while Mail is in front"},
      {"a new global state under Mail's own", all, nullptr, 46, kControl | kOption,
       "“Mail first” also uses Ctrl+Alt+M and wins while Mail is in front"},
      {"a new state of Mail after Mail's own", mail, nullptr, 46, kControl | kOption,
       "“Mail first” also uses Ctrl+Alt+M; this state wins"},
      {"an edited state keeps its place", mail, mailFirst, 46, kControl | kOption,
       "“Mail second” also uses Ctrl+Alt+M and wins"},
      {"a state never clashes with itself", all, global, 5, kControl | kOption, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(verdict(c.scope, c.editing, c.keyCode, c.flags).note, c.note) << c.what;

  // Set only after the table, because its global case on key code 5 expects an empty note and
  // would now report the move shortcut.
  model->preferences().setMoveToNextWindowShortcut(5, kControl | kOption);
  EXPECT_EQ(verdict(all, nullptr, 5, kControl | kOption).note,
            "Ctrl+Alt+G moves the window to the next display, which wins");
  // The same clash seen from the other side: here the move shortcut is the one being assigned, and
  // it still wins over a state.
  EXPECT_EQ(ShortcutAvailability::moveShortcutVerdict(desk.keyGrabs(), model, 18, kOption).note,
            "“Full Screen” also uses Alt+1; moving to the next display wins");
}

}  // namespace
