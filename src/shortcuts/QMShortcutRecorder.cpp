/*
 * Turns Qt mouse, key and focus events into a small recording state machine and reports its
 * results. The event overrides at the end sort raw events into mouse, modifier and key handlers,
 * and these start, finish or undo a recording through the push, pop and clear operations. Those
 * operations move values between the current shortcut and a saved copy and notify the delegate
 * first, then signal listeners. They neither change isRecording_ nor redraw, so a caller does
 * both, and it must push before it sets isRecording_.
 */
#include "shortcuts/QMShortcutRecorder.h"

#include <QFocusEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/Platform.h"
#include "shortcuts/ShortcutText.h"

namespace {

// These are compared with VirtualKey::keyCode after translation by the keyboard layout, not with
// Qt::Key values.
constexpr std::uint16_t kKeyTab = 48;
constexpr std::uint16_t kKeySpace = 49;
constexpr std::uint16_t kKeyDelete = 51;
constexpr std::uint16_t kKeyEscape = 53;

// The modifiers a shortcut can hold.
constexpr std::uint64_t kShortcutModifiers = platform::kModifierControl |
                                             platform::kModifierOption | platform::kModifierShift |
                                             platform::kModifierCommand;

// Narrows the signed 64-bit code, in which -1 means no key, to the 16 bits that labels and
// listeners take: 49 stays 49, and -1 & 0xFFFF gives 65535.
std::uint16_t low16(std::int64_t keyCode) { return static_cast<std::uint16_t>(keyCode & 0xFFFF); }

// Takes Qt key numbers and decides whether an event goes to flagsChanged or keyDown. Caps Lock
// counts here although kShortcutModifiers leaves it out, so pressing it during a recording only
// refreshes the modifier display and is not taken as the shortcut's key.
bool isModifierKey(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
      return true;
    default:
      return false;
  }
}

platform::KeyboardLayout& keyboardLayout() {
  return platform::Platform::current().keyboardLayout();
}

}  // namespace

QMShortcutRecorder::QMShortcutRecorder(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  defaultInit();
}

QMShortcutRecorder::~QMShortcutRecorder() = default;

void QMShortcutRecorder::defaultInit() {
  modifierFlags_ = 0;
  previousModifierFlags_ = 0;
  keyCode_ = -1;
  previousKeyCode_ = -1;
  defaultLabel_ = QStringLiteral("Click to record shortcut");
  waitingForKeysLabel_ = QStringLiteral("Type shortcut");
  captureTabKey_ = false;
  requiresModifierFlags_ = true;
  snapBackButtonTint_ = QColor::fromRgbF(1.0f, 0.5f, 0.0f);  // orange
  clearButtonTint_ = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
  // Painted over the tint for the pressed images. Black at 20 percent leaves 80 percent of each
  // channel, so the orange (1.0, 0.5, 0.0) becomes about (0.8, 0.4, 0.0).
  mouseDownTintAdjustment_ = QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.2f);
  const QFont systemFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  defaultAttributes_ = {systemFont, QColor()};
  waitingForKeysAttributes_ = {systemFont, QColor::fromRgbF(0.5f, 0.5f, 0.5f)};  // gray
  // Both calls read the tints and the adjustment set above, so the colours have to be assigned
  // first.
  tintSnapBackImage();
  tintClearImage();
}

void QMShortcutRecorder::setKeyCode(std::int64_t keyCode, std::uint64_t modifierFlags) {
  modifierFlags_ = modifierFlags;
  keyCode_ = keyCode;
  mutableLabel_ = stringFromKeyCode(low16(keyCode), modifierFlags);
  redraw();
}

void QMShortcutRecorder::clear() {
  // A notice that was showing is withdrawn by a signal before the fields below are emptied, so a
  // slot that reads the recorder at that moment still finds the old shortcut.
  setNotice(QString());
  modifierFlags_ = 0;
  previousModifierFlags_ = 0;
  keyCode_ = -1;
  previousKeyCode_ = -1;
  mutableLabel_ = QStringLiteral("");
  previousMutableLabel_ = QStringLiteral("");
  redraw();
}

void QMShortcutRecorder::pushKeyboardShortcut() {
  // A second click during a recording gets here again. Without this return it would overwrite the
  // saved shortcut with the unfinished one, and snapping back would have nothing useful to
  // restore.
  if (isRecording_) return;
  setNotice(QString());
  // Key code 0 counts as a key, hence >= 0. An empty field starts recording without a report. The
  // call comes before the move below, so a listener can still read the old shortcut from the
  // recorder.
  if (keyCode_ >= 0 || modifierFlags_ != 0) tellDidClear(modifierFlags_, keyCode_);
  previousModifierFlags_ = modifierFlags_;
  previousKeyCode_ = keyCode_;
  previousMutableLabel_ = mutableLabel_;
  modifierFlags_ = 0;
  keyCode_ = -1;
  mutableLabel_ = QStringLiteral("");
}

void QMShortcutRecorder::popKeyboardShortcut() {
  // Nothing was saved, so the field just becomes empty and no shortcut is reported as set.
  if (previousModifierFlags_ == 0 && previousKeyCode_ == -1) {
    modifierFlags_ = 0;
    keyCode_ = -1;
    mutableLabel_ = QStringLiteral("");
    return;
  }
  modifierFlags_ = previousModifierFlags_;
  keyCode_ = previousKeyCode_;
  mutableLabel_ = previousMutableLabel_;
  // Balances the clear that pushKeyboardShortcut reported: a listener that dropped the shortcut
  // when recording began is given the same flags and key code again.
  tellSet(modifierFlags_, keyCode_);
  previousModifierFlags_ = 0;
  previousKeyCode_ = -1;
  previousMutableLabel_ = QStringLiteral("");
}

void QMShortcutRecorder::clearKeyboardShortcut() {
  setNotice(QString());
  // Has to run before the fields are reset, since it passes their values. It runs for an empty
  // field too: with no flags and key code -1, listeners receive 0 and 65535.
  tellDidClear(modifierFlags_, keyCode_);
  previousModifierFlags_ = 0;
  previousKeyCode_ = -1;
  previousMutableLabel_ = QString();
  modifierFlags_ = 0;
  keyCode_ = -1;
  mutableLabel_ = QStringLiteral("");
}

QString QMShortcutRecorder::stringFromKeyCode(std::uint16_t keyCode,
                                              std::uint64_t modifierFlags) const {
  return ShortcutText::displayText(keyCode, modifierFlags);
}

QString QMShortcutRecorder::stringForRawKeyCode(std::uint16_t keyCode) {
  return ShortcutText::forRawKeyCode(keyCode);
}

// When idle, Delete clears and Space starts a recording. During a recording, Escape snaps back,
// Tab does too unless it is captured, and another key is a candidate shortcut. Delete and Space
// are tested together with !isRecording_, so during a recording they fall through and can be
// recorded themselves.
bool QMShortcutRecorder::performKeyEquivalent(QKeyEvent* event) {
  if (!isFirstResponder()) return false;
  const platform::VirtualKey key = keyboardLayout().translateKeyEvent(*event);
  // A key without a virtual key code can be neither a command nor a shortcut.
  if (!key.valid) return false;
  const std::uint16_t k = key.keyCode;
  // A key held down past a recording would otherwise repeat into a command: a recorded
  // Delete would clear itself, a recorded Space start a new recording. Held across the start
  // of one, it would record itself (the Space that started it): a repeat is never a fresh
  // press, so none is recorded.
  if (event->isAutoRepeat() && (isRecording_ || k == kKeyDelete || k == kKeySpace)) return true;

  if (!isRecording_ && k == kKeyDelete) {
    isRecording_ = false;
    clearKeyboardShortcut();
    redraw();
    return true;
  }
  // The modifiers are not looked at, so no combination with Escape can be recorded. The flag is
  // lowered before the pop so that a listener told of the restored shortcut finds the recording
  // finished.
  if (isRecording_ && k == kKeyEscape) {
    isRecording_ = false;
    popKeyboardShortcut();
    redraw();
    return true;
  }
  if (!isRecording_ && k == kKeySpace) {
    pushKeyboardShortcut();
    isRecording_ = true;
    redraw();
    return true;
  }
  // The key is consumed here, so this press ends the recording but does not move the focus; the
  // next Tab does.
  if (!captureTabKey_ && isRecording_ && k == kKeyTab) {
    isRecording_ = false;
    popKeyboardShortcut();
    redraw();
    return true;
  }
  if (!isRecording_) return false;

  // The key event knows which modifiers are held. Normally the last modifier change said
  // the same; it did not when the modifiers went down before the recording began, and the
  // recorded flags must match the text shown for them.
  modifierFlags_ = key.modifierFlags & kShortcutModifiers;
  // A bare key, such as A with nothing held, ends the recording and brings the saved shortcut
  // back, which also replaces the zero just stored in modifierFlags_. Returning false lets keyDown
  // pass the key to the parent widget.
  if (requiresModifierFlags_ && modifierFlags_ == 0) {
    platform::Platform::current().sounds().beep();
    isRecording_ = false;
    popKeyboardShortcut();
    redraw();
    return false;
  }
  if (check_) {
    const Verdict verdict = check_(k, modifierFlags_);
    // On a refusal keyCode_ is still -1 and the saved shortcut is untouched, so Escape can still
    // restore it.
    if (!verdict.refusal.isEmpty()) {
      // Held elsewhere, the shortcut would never fire: the user picks another.
      platform::Platform::current().sounds().beep();
      setNotice(verdict.refusal);
      return true;
    }
    // Also runs with an empty note, which removes the refusal left by an earlier attempt.
    setNotice(verdict.note);
  }
  mutableLabel_ = stringFromKeyCode(k, key.modifierFlags);
  keyCode_ = k;
  isRecording_ = false;
  redraw();
  // Comes last so that a listener that queries the recorder sees the new key code and label and a
  // finished recording.
  tellSet(modifierFlags_, keyCode_);
  return true;
}

void QMShortcutRecorder::setNotice(const QString& notice) {
  // A null and an empty QString compare equal, so clearing a notice that is already empty emits
  // nothing.
  if (notice == notice_) return;
  notice_ = notice;
  emit noticeChanged(notice_);
}

void QMShortcutRecorder::keyDown(QKeyEvent* event) {
  if (performKeyEquivalent(event)) {
    event->accept();
  } else {
    QWidget::keyPressEvent(event);  // ignores it, so the parent widget sees it
  }
}

// Handles both press and release of a modifier, so the label follows what is held until another
// key completes the shortcut.
void QMShortcutRecorder::flagsChanged(QKeyEvent* event) {
  if (!isRecording_) {
    event->ignore();
    return;
  }
  int toolkitModifiers = event->modifiers();
  // The toolkit reports the state before the key for Super and Hyper (it corrects it for
  // Shift, Control, Alt and Meta), and those keys carry the Meta modifier.
  switch (event->key()) {
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
      // For example, Super pressed alone arrives without the Meta bit, which is added here so that
      // it shows at once; on release the bit is still present and is removed.
      if (event->type() == QEvent::KeyPress) {
        toolkitModifiers |= Qt::MetaModifier;
      } else {
        toolkitModifiers &= ~Qt::MetaModifier;
      }
      break;
    default:
      break;
  }
  const std::uint64_t m = keyboardLayout().modifierFlagsFromToolkit(toolkitModifiers);
  mutableLabel_ = ShortcutText::displayModifiers(m);
  modifierFlags_ = m & kShortcutModifiers;
  redraw();
  event->accept();
}

void QMShortcutRecorder::mouseDown(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  // The base handler ignores the event, so accepting it has to come after that call.
  event->accept();
  if (!isFirstResponder()) setFocus(Qt::MouseFocusReason);
  const Point p{event->position().x(), event->position().y()};
  // A press on a button only arms it; mouseUp acts. With both buttons shown in a field 160 wide,
  // clear spans x 144 to 156 and snap-back 128 to 140, so they do not overlap.
  if (isMouseInClearButton(p)) {
    mouseDownInClear_ = true;
  } else if (isMouseInSnapBackButton(p)) {
    mouseDownInSnapBack_ = true;
  } else {
    // The push must precede the flag, because it returns at once when isRecording_ is already
    // true. During a recording, a click beside the buttons therefore changes nothing.
    pushKeyboardShortcut();
    isRecording_ = true;
  }
  redraw();
}

void QMShortcutRecorder::mouseUp(QMouseEvent* event) {
  const Point p{event->position().x(), event->position().y()};
  // The pointer must still be over the button that was pressed; dragging off it before letting go
  // cancels the action. Clearing also empties the saved shortcut, so it cannot be snapped back
  // afterwards.
  if (mouseDownInClear_ && isMouseInClearButton(p)) {
    mouseDownInClear_ = false;
    isRecording_ = false;
    clearKeyboardShortcut();
  }
  if (mouseDownInSnapBack_ && isMouseInSnapBackButton(p)) {
    mouseDownInSnapBack_ = false;
    isRecording_ = false;
    popKeyboardShortcut();
  }
  // Disarms the buttons after a release elsewhere too, or a later release over one could trigger
  // it without a press.
  mouseDownInSnapBack_ = false;
  mouseDownInClear_ = false;
  redraw();
  event->accept();
}

void QMShortcutRecorder::setDelegate(std::weak_ptr<QMShortcutRecorderDelegate> delegate) {
  delegate_ = std::move(delegate);
  // Each overload empties the other holder, so at most one delegate is in effect.
  delegateObject_.clear();
}

void QMShortcutRecorder::setDelegate(QObject* delegate) {
  delegate_.reset();
  delegateObject_ = delegate;
}

// Returns a plain pointer that owns nothing: the temporary lock ends with the return. That is why
// tellDidClear and tellSet take their own lock first and use this only for a QObject delegate.
// Once that object is destroyed the QPointer is null, and so is the result.
QMShortcutRecorderDelegate* QMShortcutRecorder::delegate() const {
  if (auto shared = delegate_.lock()) return shared.get();
  return dynamic_cast<QMShortcutRecorderDelegate*>(delegateObject_.data());
}

void QMShortcutRecorder::tellDidClear(std::uint64_t modifierFlags, std::int64_t keyCode) {
  // Holds a shared delegate alive for the length of the call.
  const std::shared_ptr<QMShortcutRecorderDelegate> shared = delegate_.lock();
  if (QMShortcutRecorderDelegate* d = shared ? shared.get() : delegate()) {
    d->shortcutRecorderDidClearFlags(this, modifierFlags, low16(keyCode));
  }
  // The values are the call's own copies, so the signal carries what the delegate was told even if
  // the delegate changed the recorder meanwhile.
  emit didClearFlags(modifierFlags, low16(keyCode));
}

void QMShortcutRecorder::tellSet(std::uint64_t modifierFlags, std::int64_t keyCode) {
  const std::shared_ptr<QMShortcutRecorderDelegate> shared = delegate_.lock();
  if (QMShortcutRecorderDelegate* d = shared ? shared.get() : delegate()) {
    d->shortcutRecorderSetFlags(this, modifierFlags, low16(keyCode));
  }
  emit didSetFlags(modifierFlags, low16(keyCode));
}

void QMShortcutRecorder::setDefaultLabel(const QString& label) {
  defaultLabel_ = label;
  redraw();
}

void QMShortcutRecorder::setDefaultAttributes(const TextAttributes& attributes) {
  defaultAttributes_ = attributes;
  redraw();
}

void QMShortcutRecorder::setWaitingForKeysLabel(const QString& label) {
  waitingForKeysLabel_ = label;
  redraw();
}

void QMShortcutRecorder::setWaitingForKeysAttributes(const TextAttributes& attributes) {
  waitingForKeysAttributes_ = attributes;
  redraw();
}

void QMShortcutRecorder::setSnapBackButtonTint(const QColor& tint) {
  snapBackButtonTint_ = tint;
  // The tint is baked into the stored images, so a redraw alone would keep showing the old colour.
  tintSnapBackImage();
  redraw();
}

void QMShortcutRecorder::setClearButtonTint(const QColor& tint) {
  clearButtonTint_ = tint;
  tintClearImage();
  redraw();
}

void QMShortcutRecorder::setMouseDownTintAdjustment(const QColor& adjustment) {
  mouseDownTintAdjustment_ = adjustment;
  // The adjustment goes into the pressed images of both buttons, so both are rebuilt.
  tintClearImage();
  tintSnapBackImage();
  redraw();
}

bool QMShortcutRecorder::isFirstResponder() const { return window()->focusWidget() == this; }

// The focus ring's area is the whole control.
void QMShortcutRecorder::becomeFirstResponder() { update(); }

void QMShortcutRecorder::resignFirstResponder() {
  isRecording_ = false;
  redraw();
}

// Only answers the question and changes nothing; the key is acted on when it arrives as a key
// press. When idle, the key is translated first, because Delete and Space are recognised by
// virtual key code.
bool QMShortcutRecorder::claimsKeyEquivalent(QKeyEvent* event) const {
  if (!isFirstResponder() || isModifierKey(event->key())) return false;
  if (isRecording_) return true;
  const platform::VirtualKey key = keyboardLayout().translateKeyEvent(*event);
  return key.valid && (key.keyCode == kKeyDelete || key.keyCode == kKeySpace);
}

void QMShortcutRecorder::redraw() { update(); }

bool QMShortcutRecorder::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // Qt sends this event before it tries the window's shortcuts. Accepting it makes Qt deliver
      // the key as an ordinary key press, which then reaches performKeyEquivalent.
      if (claimsKeyEquivalent(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
      }
      break;
    case QEvent::KeyPress:
      // Tab normally moves the focus before keyPressEvent sees it; while recording it is
      // a key like any other.
      if (isRecording_) {
        // Calling the handler directly skips QWidget::event, where Tab and Backtab would change
        // the focus.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
      }
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void QMShortcutRecorder::keyPressEvent(QKeyEvent* event) {
  if (isModifierKey(event->key())) {
    flagsChanged(event);
  } else {
    keyDown(event);
  }
}

void QMShortcutRecorder::keyReleaseEvent(QKeyEvent* event) {
  if (isModifierKey(event->key())) {
    flagsChanged(event);
  } else {
    QWidget::keyReleaseEvent(event);
  }
}

void QMShortcutRecorder::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    mouseDown(event);
  } else {
    QWidget::mousePressEvent(event);
  }
}

void QMShortcutRecorder::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    mouseUp(event);
  } else {
    QWidget::mouseReleaseEvent(event);
  }
}

void QMShortcutRecorder::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  becomeFirstResponder();
}

void QMShortcutRecorder::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // isRecording_ is left alone here, so a recording goes on when the user returns to the window or
  // the popup closes.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
    update();  // the focus ring goes, the window's focus widget stays
    return;
  }
  resignFirstResponder();
}
