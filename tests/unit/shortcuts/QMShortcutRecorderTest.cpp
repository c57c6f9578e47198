#include "shortcuts/QMShortcutRecorder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <ostream>
#include <vector>

#include "platform/sim/SimDesktop.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "shortcuts/ShortcutText.h"

namespace {

constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kControl = 0x40000;
constexpr std::uint64_t kOption = 0x80000;
constexpr std::uint64_t kCommand = 0x100000;

struct Call {
  enum Kind { kCleared, kSet } kind;
  std::uint64_t flags;
  std::uint16_t keyCode;
  friend bool operator==(const Call&, const Call&) = default;
};

void PrintTo(const Call& c, std::ostream* os) {
  *os << (c.kind == Call::kCleared ? "didClear(" : "set(") << std::hex << "0x" << c.flags
      << std::dec << ", " << c.keyCode << ")";
}

Call cleared(std::uint64_t flags, std::uint16_t keyCode) {
  return {Call::kCleared, flags, keyCode};
}
Call set(std::uint64_t flags, std::uint16_t keyCode) { return {Call::kSet, flags, keyCode}; }

// `calls` is for the test to read and clear; `history` keeps every call.
class RecordingDelegate : public QMShortcutRecorderDelegate {
 public:
  void shortcutRecorderDidClearFlags(QMShortcutRecorder*, std::uint64_t flags,
                                     std::uint16_t keyCode) override {
    record(cleared(flags, keyCode));
  }
  void shortcutRecorderSetFlags(QMShortcutRecorder*, std::uint64_t flags,
                                std::uint16_t keyCode) override {
    record(set(flags, keyCode));
  }
  std::vector<Call> calls;
  std::vector<Call> history;

 private:
  void record(const Call& call) {
    calls.push_back(call);
    history.push_back(call);
  }
};

class QObjectDelegate : public QObject, public RecordingDelegate {};

// The window around the recorder: it sees the keys the recorder does not consume.
class HostWindow : public QWidget {
 public:
  std::vector<int> keysReceived;

 protected:
  void keyPressEvent(QKeyEvent* event) override { keysReceived.push_back(event->key()); }
};

class QMShortcutRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    recorder = new QMShortcutRecorder(&window);
    recorder->setFixedSize(200, 22);
    other = new QLineEdit(&window);
    layout->addWidget(recorder);
    layout->addWidget(other);
    delegate = std::make_shared<RecordingDelegate>();
    recorder->setDelegate(delegate);
    // Every signal follows the delegate message with the same values.
    const auto follows = [this](Call call) {
      if (delegate && recorder->delegate() == delegate.get()) {
        EXPECT_FALSE(delegate->history.empty());
        if (!delegate->history.empty()) {
          EXPECT_EQ(delegate->history.back(), call);
        }
      }
      signalled.push_back(call);
    };
    QObject::connect(
        recorder, &QMShortcutRecorder::didClearFlags,
        [follows](quint64 flags, quint16 keyCode) { follows(cleared(flags, keyCode)); });
    QObject::connect(recorder, &QMShortcutRecorder::didSetFlags,
                     [follows](quint64 flags, quint16 keyCode) { follows(set(flags, keyCode)); });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    recorder->setFocus();
    ASSERT_TRUE(recorder->hasFocus());
  }

  // Keys go through the window, as the window system delivers them: shortcuts of the
  // window, the focus chain and the focus widget all take part.
  void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(window.windowHandle(), k, mods);
  }
  // One raw key event; `held` is the modifier state before it, as the window system
  // reports it.
  void raw(bool down, Qt::Key k, Qt::KeyboardModifiers held = Qt::NoModifier) {
    QTest::simulateEvent(window.windowHandle(), down, k, held, QString(), false);
  }
  void press(Qt::Key k, Qt::KeyboardModifiers held = Qt::NoModifier) { raw(true, k, held); }
  void release(Qt::Key k, Qt::KeyboardModifiers held) { raw(false, k, held); }
  void click(QPoint p = QPoint(60, 11)) { QTest::mouseClick(recorder, Qt::LeftButton, {}, p); }
  QString label() const { return recorder->labelToDraw().text; }

  // With the test's own delegate still in place, the signals sent are its messages, one
  // for one.
  void TearDown() override {
    if (delegate && recorder->delegate() == delegate.get()) {
      EXPECT_EQ(signalled, delegate->history);
    }
  }

  platform::sim::SimDesktop desktop;
  HostWindow window;
  QMShortcutRecorder* recorder = nullptr;
  QLineEdit* other = nullptr;
  std::shared_ptr<RecordingDelegate> delegate;
  std::vector<Call> signalled;
};

// Points inside the buttons of a 200 x 22 control: the clear button at (184, 5), the
// snap-back button beside it at (168, 5), or at (184, 5) when alone.
const QPoint kClearButton(190, 11);
const QPoint kSnapBackBesideClear(174, 11);
const QPoint kSnapBackAlone(190, 11);

TEST_F(QMShortcutRecorderTest, NewControlIsIdleAndEmpty) {
  EXPECT_EQ(recorder->keyCode(), -1);
  EXPECT_EQ(recorder->modifierFlags(), 0u);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_TRUE(recorder->requiresModifierFlags());
  EXPECT_FALSE(recorder->captureTabKey());
  EXPECT_TRUE(recorder->mutableLabel().isNull());
  EXPECT_EQ(label(), "Click to record shortcut");
  EXPECT_EQ(recorder->waitingForKeysLabel(), "Type shortcut");
  EXPECT_EQ(recorder->snapBackButtonTint(), QColor::fromRgbF(1.0f, 0.5f, 0.0f));
  EXPECT_EQ(recorder->clearButtonTint(), QColor::fromRgbF(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(recorder->mouseDownTintAdjustment(), QColor::fromRgbF(0, 0, 0, 0.2f));
}

TEST_F(QMShortcutRecorderTest, RecordsKeyWithHeldModifiers) {
  click();
  EXPECT_TRUE(recorder->isRecording());
  EXPECT_EQ(label(), "Type shortcut");
  press(Qt::Key_Alt);
  EXPECT_EQ(label(), "Alt+");
  press(Qt::Key_Meta, Qt::AltModifier);
  EXPECT_EQ(label(), "Alt+Super+");
  EXPECT_EQ(recorder->modifierFlags(), kOption | kCommand);

  key(Qt::Key_K, Qt::AltModifier | Qt::MetaModifier);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->keyCode(), 40);
  EXPECT_EQ(recorder->modifierFlags(), 0x180000u);
  EXPECT_EQ(label(), "Alt+Super+K");
  EXPECT_EQ(delegate->calls, (std::vector<Call>{set(0x180000, 40)}));
  EXPECT_TRUE(window.keysReceived.empty());
  // A key event made from the delegate's values reads the same.
  EXPECT_EQ(CarbonKeyEvent::carbonEventWithKeyCode(40, 0x180000)->displayText(), label());
}

// A refused combination is not taken: the recording goes on and the notice says why; a
// noted one is taken with its note, and the next recording starts without it.
TEST_F(QMShortcutRecorderTest, ARefusedCombinationKeepsRecordingAndTellsWhy) {
  QSignalSpy notices(recorder, &QMShortcutRecorder::noticeChanged);
  recorder->setCombinationCheck([](std::uint16_t keyCode, std::uint64_t flags) {
    QMShortcutRecorder::Verdict verdict;
    if (keyCode == 40 && flags == kOption) verdict.refusal = QStringLiteral("held");
    if (keyCode == 37) verdict.note = QStringLiteral("shared");
    return verdict;
  });
  click();
  key(Qt::Key_K, Qt::AltModifier);
  EXPECT_TRUE(recorder->isRecording());
  EXPECT_EQ(recorder->keyCode(), -1);
  EXPECT_EQ(recorder->notice(), "held");
  EXPECT_EQ(desktop.simSounds().beeps(), 1);
  EXPECT_TRUE(delegate->calls.empty());

  key(Qt::Key_L, Qt::AltModifier);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->keyCode(), 37);
  EXPECT_EQ(recorder->notice(), "shared");
  EXPECT_EQ(delegate->calls, (std::vector<Call>{set(kOption, 37)}));

  click();
  EXPECT_TRUE(recorder->notice().isEmpty());
  EXPECT_EQ(notices.count(), 3);
  key(Qt::Key_Escape);
}

// With the user default "ShortcutSymbols" on, the held modifiers and the recorded
// shortcut show as glyphs, the text usage events carry.
TEST_F(QMShortcutRecorderTest, WithShortcutSymbolsTheLabelIsTheGlyphText) {
  ShortcutText::setShowsSymbols(true);
  click();
  press(Qt::Key_Alt);
  press(Qt::Key_Meta, Qt::AltModifier);
  EXPECT_EQ(label(), QString(QChar(0x2325)) + QChar(0x2318));
  key(Qt::Key_K, Qt::AltModifier | Qt::MetaModifier);
  EXPECT_EQ(label(), QString(QChar(0x2325)) + QChar(0x2318) + "K");
  EXPECT_EQ(CarbonKeyEvent::carbonEventWithKeyCode(40, 0x180000)->presentableKeyboardShortcut(),
            label());
  // The switch is read each time a label is made.
  ShortcutText::setShowsSymbols(false);
  recorder->setKeyCode(40, 0x180000);
  EXPECT_EQ(label(), "Alt+Super+K");
}

TEST_F(QMShortcutRecorderTest, ModifierReleaseUpdatesTheLiveModifiers) {
  click();
  press(Qt::Key_Control);
  press(Qt::Key_Shift, Qt::ControlModifier);
  EXPECT_EQ(label(), "Ctrl+Shift+");
  release(Qt::Key_Control, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(label(), "Shift+");
  EXPECT_EQ(recorder->modifierFlags(), kShift);
  release(Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_EQ(label(), "Type shortcut");
  EXPECT_EQ(recorder->modifierFlags(), 0u);

  // The toolkit leaves the Super key out of the state it reports with the key itself.
  press(Qt::Key_Super_L);
  EXPECT_EQ(label(), "Super+");
  release(Qt::Key_Super_L, Qt::MetaModifier);
  EXPECT_EQ(recorder->modifierFlags(), 0u);
}

// Modifiers already held when the recording starts are never announced by a modifier
// change; the recorded flags still match the text shown.
TEST_F(QMShortcutRecorderTest, ModifiersHeldBeforeRecordingAreRecorded) {
  click();
  press(Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(recorder->modifierFlags(), kControl);
  EXPECT_EQ(label(), "Ctrl+K");
  EXPECT_EQ(delegate->calls, (std::vector<Call>{set(kControl, 40)}));
}

TEST_F(QMShortcutRecorderTest, EscapeSnapsBackToTheEarlierShortcut) {
  recorder->setKeyCode(18, kOption);
  EXPECT_EQ(label(), "Alt+1");
  EXPECT_TRUE(delegate->calls.empty());

  click();
  EXPECT_EQ(delegate->calls, (std::vector<Call>{cleared(kOption, 18)}));
  EXPECT_EQ(label(), "Type shortcut");
  EXPECT_EQ(recorder->keyCode(), -1);
  key(Qt::Key_Escape);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->keyCode(), 18);
  EXPECT_EQ(recorder->modifierFlags(), kOption);
  EXPECT_EQ(label(), "Alt+1");
  EXPECT_EQ(delegate->calls, (std::vector<Call>{cleared(kOption, 18), set(kOption, 18)}));
  // The saved shortcut is used up: a second recording cancelled snaps back to this one.
  EXPECT_EQ(recorder->previousKeyCode(), -1);
  EXPECT_TRUE(recorder->previousMutableLabel().isEmpty());
}

TEST_F(QMShortcutRecorderTest, EscapeWithoutEarlierShortcutTellsNothing) {
  click();
  key(Qt::Key_Escape);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(label(), "Click to record shortcut");
  EXPECT_TRUE(delegate->calls.empty());
  EXPECT_TRUE(window.keysReceived.empty());
}

TEST_F(QMShortcutRecorderTest, BareKeyWhenModifiersAreRequired) {
  struct Case {
    bool required;
    bool recorded;
  };
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(c.required ? "requires modifiers" : "modifiers optional");
    recorder->setRequiresModifierFlags(c.required);
    recorder->setKeyCode(18, kOption);
    delegate->calls.clear();
    window.keysReceived.clear();
    desktop.simSounds().clear();

    click();
    key(Qt::Key_A);
    EXPECT_FALSE(recorder->isRecording());
    if (c.recorded) {
      EXPECT_EQ(recorder->keyCode(), 0);
      EXPECT_EQ(recorder->modifierFlags(), 0u);
      EXPECT_EQ(label(), "A");
      EXPECT_EQ(delegate->calls, (std::vector<Call>{cleared(kOption, 18), set(0, 0)}));
      EXPECT_EQ(desktop.simSounds().beeps(), 0);
      EXPECT_TRUE(window.keysReceived.empty());
    } else {
      // Beep, the earlier shortcut back, and the key goes on to the window.
      EXPECT_EQ(desktop.simSounds().beeps(), 1);
      EXPECT_EQ(recorder->keyCode(), 18);
      EXPECT_EQ(label(), "Alt+1");
      EXPECT_EQ(delegate->calls, (std::vector<Call>{cleared(kOption, 18), set(kOption, 18)}));
      EXPECT_EQ(window.keysReceived, std::vector<int>{Qt::Key_A});
    }
  }
}

// While recording every key but Escape (and Tab, unless captured) becomes the shortcut,
// also the ones that are commands when idle.
TEST_F(QMShortcutRecorderTest, CommandKeysAreRecordedWhileRecording) {
  struct Case {
    Qt::Key key;
    std::uint16_t keyCode;
    QString text;
  };
  recorder->setRequiresModifierFlags(false);
  recorder->setCaptureTabKey(true);
  const Case cases[] = {{Qt::Key_Backspace, 51, "Backspace"},
                        {Qt::Key_Space, 49, "Space"},
                        {Qt::Key_Return, 36, "Return"},
                        {Qt::Key_Tab, 48, "Tab"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    delegate->calls.clear();
    click();
    key(c.key);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->keyCode(), c.keyCode);
    EXPECT_EQ(label(), c.text);
    ASSERT_FALSE(delegate->calls.empty());
    EXPECT_EQ(delegate->calls.back(), set(0, c.keyCode));
    EXPECT_TRUE(recorder->hasFocus());
  }
  EXPECT_TRUE(window.keysReceived.empty());
}

TEST_F(QMShortcutRecorderTest, HeldKeyDoesNotRepeatIntoACommand) {
  recorder->setRequiresModifierFlags(false);
  for (Qt::Key k : {Qt::Key_Backspace, Qt::Key_Space}) {
    click();
    press(k);
    ASSERT_FALSE(recorder->isRecording());
    const std::int64_t recorded = recorder->keyCode();
    delegate->calls.clear();
    QTest::simulateEvent(window.windowHandle(), true, k, Qt::NoModifier, QString(), true);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->keyCode(), recorded);
    EXPECT_TRUE(delegate->calls.empty());
    release(k, Qt::NoModifier);
  }

  // Nor does the Space that starts a recording record itself when held.
  press(Qt::Key_Space);
  ASSERT_TRUE(recorder->isRecording());
  delegate->calls.clear();
  QTest::simulateEvent(window.windowHandle(), true, Qt::Key_Space, Qt::NoModifier, QString(), true);
  EXPECT_TRUE(recorder->isRecording());
  EXPECT_EQ(recorder->keyCode(), -1);
  EXPECT_TRUE(delegate->calls.empty());
  EXPECT_TRUE(window.keysReceived.empty());
  release(Qt::Key_Space, Qt::NoModifier);
}

TEST_F(QMShortcutRecorderTest, TabCancelsUnlessCaptured) {
  recorder->setRequiresModifierFlags(false);
  recorder->setKeyCode(18, kOption);
  click();
  key(Qt::Key_Tab);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->keyCode(), 18);
  EXPECT_EQ(delegate->calls, (std::vector<Call>{cleared(kOption, 18), set(kOption, 18)}));
  EXPECT_TRUE(recorder->hasFocus()) << "a consumed Tab does not move the focus";

  // Idle, Tab is not the control's: it moves the focus along the chain.
  key(Qt::Key_Tab);
  EXPECT_TRUE(other->hasFocus());
  EXPECT_EQ(recorder->keyCode(), 18);
  EXPECT_EQ(delegate->calls.size(), 2u);
}

TEST_F(QMShortcutRecorderTest, IdleKeys) {
  // Delete clears, and tells the delegate even of an empty shortcut.
  key(Qt::Key_Backspace);
  EXPECT_EQ(delegate->calls, (std::vector<Call>{cleared(0, 65535)}));
  recorder->setKeyCode(18, kOption);
  key(Qt::Key_Backspace);
  EXPECT_EQ(delegate->calls.back(), cleared(kOption, 18));
  EXPECT_EQ(recorder->keyCode(), -1);
  EXPECT_EQ(label(), "Click to record shortcut");

  // Other keys are not consumed and change nothing.
  key(Qt::Key_A);
  key(Qt::Key_Escape);
  EXPECT_EQ(window.keysReceived, (std::vector<int>{Qt::Key_A, Qt::Key_Escape}));
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(delegate->calls.size(), 2u);

  // Space starts a recording.
  key(Qt::Key_Space);
  EXPECT_TRUE(recorder->isRecording());
  EXPECT_EQ(label(), "Type shortcut");
}

TEST_F(QMShortcutRecorderTest, KeysReachingTheControlWithoutFocusDoNothing) {
  recorder->setKeyCode(18, kOption);
  other->setFocus();
  for (Qt::Key k : {Qt::Key_Backspace, Qt::Key_Space}) QTest::keyClick(recorder, k);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->keyCode(), 18);
  EXPECT_TRUE(delegate->calls.empty());
}

// A shortcut of the window must not take a key the control is recording, nor the keys it
// answers when idle.
TEST_F(QMShortcutRecorderTest, KeysWinOverWindowShortcuts) {
  auto* action = new QAction(&window);
  action->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_K), QKeySequence(Qt::Key_Space)});
  window.addAction(action);
  QSignalSpy triggered(action, &QAction::triggered);

  key(Qt::Key_Space);
  EXPECT_TRUE(recorder->isRecording());
  key(Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(recorder->keyCode(), 40);
  EXPECT_EQ(recorder->modifierFlags(), kControl);
  EXPECT_EQ(triggered.count(), 0);

  // Keys the idle control does not answer still reach the window's shortcuts.
  key(Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(triggered.count(), 1);
}

TEST_F(QMShortcutRecorderTest, ClearButton) {
  recorder->setKeyCode(18, kOption);
  click();
  EXPECT_TRUE(recorder->clearButtonVisible());
  click(kClearButton);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->keyCode(), -1);
  EXPECT_TRUE(recorder->previousMutableLabel().isNull());
  EXPECT_FALSE(recorder->clearButtonVisible());
  EXPECT_EQ(label(), "Click to record shortcut");
  EXPECT_EQ(delegate->calls, (std::vector<Call>{cleared(kOption, 18), cleared(0, 65535)}));
}

TEST_F(QMShortcutRecorderTest, SnapBackButton) {
  recorder->setKeyCode(18, kOption);
  click();
  click(kSnapBackBesideClear);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(label(), "Alt+1");
  EXPECT_EQ(delegate->calls, (std::vector<Call>{cleared(kOption, 18), set(kOption, 18)}));

  // With nothing saved the snap-back button stands alone at the right edge.
  recorder->clear();
  delegate->calls.clear();
  click();
  EXPECT_FALSE(recorder->clearButtonVisible());
  click(kSnapBackAlone);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(label(), "Click to record shortcut");
  EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(QMShortcutRecorderTest, PressInButtonReleasedOutsideOnlyEndsThePressedLook) {
  recorder->setKeyCode(18, kOption);
  click();
  for (QPoint button : {kClearButton, kSnapBackBesideClear}) {
    QTest::mousePress(recorder, Qt::LeftButton, {}, button);
    EXPECT_TRUE(recorder->mouseDownInClear() || recorder->mouseDownInSnapBack());
    QTest::mouseRelease(recorder, Qt::LeftButton, {}, QPoint(60, 11));
    EXPECT_FALSE(recorder->mouseDownInClear());
    EXPECT_FALSE(recorder->mouseDownInSnapBack());
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->previousKeyCode(), 18);
  }
  EXPECT_EQ(delegate->calls, (std::vector<Call>{cleared(kOption, 18)}));
}

// The saved label outlives a successful recording, and with it the (undrawn) clear button.
TEST_F(QMShortcutRecorderTest, ClearButtonPlaceClearsAFreshRecording) {
  recorder->setKeyCode(18, kOption);
  click();
  key(Qt::Key_K, Qt::AltModifier);
  ASSERT_EQ(recorder->keyCode(), 40);
  click(kClearButton);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->keyCode(), -1);
  EXPECT_EQ(delegate->calls,
            (std::vector<Call>{cleared(kOption, 18), set(kOption, 40), cleared(kOption, 40)}));
}

TEST_F(QMShortcutRecorderTest, LosingFocusEndsRecordingWithoutKey) {
  recorder->setKeyCode(18, kOption);
  click();
  QTest::mouseClick(other, Qt::LeftButton);
  ASSERT_TRUE(other->hasFocus());
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->keyCode(), -1);
  EXPECT_EQ(label(), "Click to record shortcut");
  EXPECT_EQ(delegate->calls, (std::vector<Call>{cleared(kOption, 18)}));
}

TEST_F(QMShortcutRecorderTest, WindowDeactivationKeepsRecording) {
  click();
  QWidget elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
  EXPECT_TRUE(recorder->isRecording());
  EXPECT_EQ(window.focusWidget(), recorder);
}

TEST_F(QMShortcutRecorderTest, DelegateHeldWeakly) {
  // A QObject delegate is told while it lives and forgotten when it goes.
  auto* object = new QObjectDelegate;
  recorder->setDelegate(object);
  recorder->setKeyCode(18, kOption);
  key(Qt::Key_Backspace);
  EXPECT_EQ(object->calls, (std::vector<Call>{cleared(kOption, 18)}));
  delete object;
  EXPECT_EQ(recorder->delegate(), nullptr);
  key(Qt::Key_Backspace);

  // A QObject that is no delegate is never told.
  QObject plain;
  recorder->setDelegate(&plain);
  EXPECT_EQ(recorder->delegate(), nullptr);
  key(Qt::Key_Backspace);

  // A shared delegate is not kept alive by the control.
  std::weak_ptr<RecordingDelegate> weak = delegate;
  recorder->setDelegate(delegate);
  delegate.reset();
  EXPECT_TRUE(weak.expired());
  key(Qt::Key_Backspace);
  EXPECT_EQ(recorder->delegate(), nullptr);
}

// The signals do not depend on a delegate: a host may listen instead of delegating.
TEST_F(QMShortcutRecorderTest, SignalsWithoutADelegate) {
  recorder->setDelegate(static_cast<QObject*>(nullptr));
  recorder->setKeyCode(18, kOption);
  click();
  key(Qt::Key_Escape);
  click();
  key(Qt::Key_K, Qt::ControlModifier);
  key(Qt::Key_Backspace);
  EXPECT_EQ(signalled,
            (std::vector<Call>{cleared(kOption, 18), set(kOption, 18), cleared(kOption, 18),
                               set(kControl, 40), cleared(kControl, 40)}));
  EXPECT_TRUE(delegate->history.empty());
}

TEST_F(QMShortcutRecorderTest, SetKeyCodeAndClearLeaveRecordingAndDelegateAlone) {
  click();
  recorder->setKeyCode(40, kCommand);
  EXPECT_TRUE(recorder->isRecording());
  EXPECT_EQ(label(), "Super+K");
  EXPECT_EQ(recorder->previousKeyCode(), -1);
  recorder->clear();
  EXPECT_TRUE(recorder->isRecording());
  EXPECT_EQ(label(), "Type shortcut");
  EXPECT_TRUE(delegate->calls.empty());
}

// ---- layout and drawing ----

TEST_F(QMShortcutRecorderTest, BackgroundGeometryAtBothScales) {
  struct Case {
    double scale;
    Rect outer, inner;
    double lineWidth, y, firstFrom, firstTo;
  };
  const Case cases[] = {
      {1, Rect(0, 0, 200, 21), Rect(1, 1, 198, 19), 1, 21, 3, 197},
      {2, Rect(0, 0, 200, 21.5), Rect(0.5, 0.5, 199, 20.5), 0.5, 21.5, 6, 194},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const auto g = recorder->backgroundGeometry(c.scale);
    EXPECT_EQ(g.outer, c.outer);
    EXPECT_EQ(g.inner, c.inner);
    EXPECT_EQ(g.lineWidth, c.lineWidth);
    EXPECT_EQ(g.firstLineFrom, (Point{c.firstFrom, c.y}));
    EXPECT_EQ(g.firstLineTo, (Point{c.firstTo, c.y}));
    EXPECT_EQ(g.secondLineFrom, (Point{4, c.y}));
    EXPECT_EQ(g.secondLineTo, (Point{196, c.y}));
  }
}

TEST_F(QMShortcutRecorderTest, LabelAndButtonRectangles) {
  EXPECT_EQ(recorder->innerRect(), Rect(0, 0, 200, 19));
  Rect label(7, 9, 100, 17);
  QMShortcutRecorder::centerRect(label, recorder->innerRect());
  EXPECT_EQ(label, Rect(50, 1, 100, 17));
  EXPECT_EQ(recorder->focusRingMaskRect(), Rect(1, 1, 198, 19));

  EXPECT_EQ(recorder->clearButtonRect(), Rect(184, 5, 12, 12));
  EXPECT_EQ(recorder->snapBackButtonRect(), Rect(184, 5, 12, 12));
  recorder->setKeyCode(18, kOption);
  click();
  EXPECT_EQ(recorder->snapBackButtonRect(), Rect(168, 5, 12, 12));
  // Edges: left and top inside, right and bottom outside.
  EXPECT_TRUE(recorder->isMouseInClearButton(Point{184, 5}));
  EXPECT_FALSE(recorder->isMouseInClearButton(Point{196, 11}));
  EXPECT_FALSE(recorder->isMouseInClearButton(Point{190, 17}));
  EXPECT_TRUE(recorder->isMouseInSnapBackButton(Point{168, 5}));
  EXPECT_FALSE(recorder->isMouseInSnapBackButton(Point{180, 11}));
}

// Renders the control as the window would show it at a scale factor; transparent outside
// the field unless a background is given.
QImage render(QMShortcutRecorder& recorder, double scale, QColor background = Qt::transparent) {
  QImage image(recorder.size() * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(background);
  recorder.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

int gray(double level) { return qRound(level * 255); }

// The two bottom lines lie on the last device pixel row, below the field, and their ends
// show that the first line's inset is in device pixels.
TEST_F(QMShortcutRecorderTest, BottomLinesOnTheLastDevicePixelRow) {
  struct Case {
    double scale;
    int row;
    std::vector<std::pair<int, int>> columnGray;  // -1: nothing drawn
  };
  const Case cases[] = {
      {1,
       21,
       {{2, -1},
        {3, gray(0.716)},
        {4, gray(0.674)},
        {195, gray(0.674)},
        {196, gray(0.716)},
        {197, -1}}},
      // At scale 2 the first line (6..194) lies wholly under the second (4..196).
      {2, 43, {{7, -1}, {8, gray(0.674)}, {12, gray(0.674)}, {391, gray(0.674)}, {392, -1}}},
  };
  other->setFocus();  // no focus ring over the field
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const QImage image = render(*recorder, c.scale);
    for (auto [x, expected] : c.columnGray) {
      SCOPED_TRACE(x);
      const QColor pixel = image.pixelColor(x, c.row);
      if (expected < 0) {
        EXPECT_EQ(pixel.alpha(), 0);
      } else {
        EXPECT_EQ(pixel.alpha(), 255);
        EXPECT_EQ(pixel.red(), expected);
      }
    }
    // Above the lines: the rim, then the field in the palette's base colour.
    const int mid = static_cast<int>(10 * c.scale);
    EXPECT_EQ(image.pixelColor(0, mid).red(), gray(0.784));
    EXPECT_EQ(image.pixelColor(static_cast<int>(2 * c.scale), mid),
              recorder->palette().color(QPalette::Base));
  }
}

TEST_F(QMShortcutRecorderTest, ButtonImagesTintedOncePerChange) {
  const auto opaqueColor = [](const QImage& image) {
    // The disc is opaque below the glyph cut into it.
    const double s = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(6 * s), static_cast<int>(10.5 * s));
  };
  EXPECT_EQ(recorder->clearImage().deviceIndependentSize(), QSizeF(12, 12));
  EXPECT_EQ(opaqueColor(recorder->clearImage()), QColor(128, 128, 128));
  EXPECT_EQ(opaqueColor(recorder->clearImageTinted()), QColor(102, 102, 102));
  EXPECT_EQ(opaqueColor(recorder->snapBackImage()), QColor(255, 128, 0));
  EXPECT_EQ(recorder->clearImage().pixelColor(0, 0).alpha(), 0);

  const qint64 clearKey = recorder->clearImage().cacheKey();
  const qint64 pressedKey = recorder->clearImageTinted().cacheKey();
  const qint64 snapKey = recorder->snapBackImage().cacheKey();
  recorder->setKeyCode(18, kOption);
  click();
  QTest::mousePress(recorder, Qt::LeftButton, {}, kClearButton);
  ASSERT_TRUE(recorder->mouseDownInClear());
  render(*recorder, 2);
  EXPECT_EQ(recorder->clearImage().cacheKey(), clearKey) << "drawing must not re-tint";
  EXPECT_EQ(recorder->clearImageTinted().cacheKey(), pressedKey);
  QTest::mouseRelease(recorder, Qt::LeftButton, {}, QPoint(60, 11));

  recorder->setClearButtonTint(Qt::blue);
  EXPECT_EQ(opaqueColor(recorder->clearImage()), QColor(Qt::blue));
  EXPECT_EQ(recorder->snapBackImage().cacheKey(), snapKey);

  // Without an adjustment the pressed images stay as they were.
  const qint64 pressedBlue = recorder->clearImageTinted().cacheKey();
  recorder->setMouseDownTintAdjustment(QColor());
  EXPECT_EQ(recorder->clearImageTinted().cacheKey(), pressedBlue);
  EXPECT_NE(recorder->snapBackImage().cacheKey(), snapKey);
}

TEST_F(QMShortcutRecorderTest, PressedButtonDrawsItsPressedImage) {
  recorder->setKeyCode(18, kOption);
  click();
  const QPoint clearPixel(2 * 186, 2 * 11);  // left part of the clear disc, scale 2
  const QColor plain = render(*recorder, 2).pixelColor(clearPixel);
  QTest::mousePress(recorder, Qt::LeftButton, {}, kClearButton);
  const QColor pressed = render(*recorder, 2).pixelColor(clearPixel);
  EXPECT_LT(pressed.lightness(), plain.lightness());
  QTest::mouseRelease(recorder, Qt::LeftButton, {}, QPoint(60, 11));
  EXPECT_EQ(render(*recorder, 2).pixelColor(clearPixel), plain);
}

// Pictures of the control for a person to look at.
TEST_F(QMShortcutRecorderTest, WritesPictures) {
  const QString dir = QStringLiteral(PANEWARD_ARTEFACTS "/recorder");
  ASSERT_TRUE(QDir().mkpath(dir));
  const QColor windowColor = window.palette().color(QPalette::Window);
  const auto write = [&](const QString& name) {
    for (int scale : {1, 2}) {
      QImage picture(QSize(216, 38) * scale, QImage::Format_ARGB32_Premultiplied);
      picture.setDevicePixelRatio(scale);
      picture.fill(windowColor);
      QPainter painter(&picture);
      painter.drawImage(QPointF(8, 8), render(*recorder, scale));
      painter.end();
      const QString path = QStringLiteral("%1/%2@%3x.png").arg(dir, name).arg(scale);
      EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }
  };
  other->setFocus();
  write("idle-empty");
  recorder->setKeyCode(18, kOption | kCommand);
  write("idle-shortcut");
  recorder->setFocus();
  write("idle-shortcut-focused");
  click();
  write("recording-empty");
  press(Qt::Key_Control);
  press(Qt::Key_Alt, Qt::ControlModifier);
  write("recording-modifiers");
  QTest::mousePress(recorder, Qt::LeftButton, {}, kClearButton);
  write("recording-clear-pressed");
  QTest::mouseRelease(recorder, Qt::LeftButton, {}, QPoint(60, 11));
  recorder->clear();
  write("recording-nothing-saved");
}

}  // namespace
