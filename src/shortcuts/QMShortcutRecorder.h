#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "shortcuts/QMShortcutRecorderDelegate.h"

class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QPaintEvent;

// The field in which the user records a keyboard shortcut. It shows the current shortcut,
// starts recording when clicked (or on Space), shows the modifiers as they are held, and
// takes the next key with those modifiers as the new shortcut. While recording it offers a
// clear button and a snap-back button that restores the shortcut shown before. Every change
// is reported to the delegate and announced by a signal.
//
// Key codes are the platform's virtual key codes and modifiers its device-independent
// flags; toolkit key events are translated through the current keyboard layout.
//
// Focus is Qt's: the control takes focus by click and by Tab (strong focus policy), and
// "first responder" means being the focus widget of its window, whether or not that window
// is active. Losing the focus to another widget ends a recording; the window losing
// activation (or a popup opening) leaves the window's focus widget alone and so does not.
// The host window must be able to take keyboard focus. A click into an inactive window
// reaches the control at once. Keys the control wants are claimed at the shortcut-override
// stage, so the window's shortcuts do not take them first; while recording, Tab is taken
// before the focus chain sees it. Widget coordinates already have their origin at the
// top-left corner, y downward.
class QMShortcutRecorder : public QWidget {
  Q_OBJECT

 public:
  // Font and colour of a label; an invalid colour draws in the palette's text colour.
  struct TextAttributes {
    QFont font;
    QColor foregroundColor;
  };
  // The text to show, with its attributes.
  struct Label {
    QString text;
    TextAttributes attributes;
  };
  // The rounded field and the two lines that darken its bottom edge, for a scale factor.
  struct BackgroundGeometry {
    Rect outer;
    Rect inner;
    double lineWidth = 0;
    Point firstLineFrom, firstLineTo;
    Point secondLineFrom, secondLineTo;
  };

  static constexpr double kButtonImageSize = 12;

  // What the host says of a combination the user typed: why it cannot be taken (another
  // program holds it), or a note on one that can (another state uses it too); both empty
  // for a combination without remarks.
  struct Verdict {
    QString refusal;
    QString note;
  };
  // Asked with the virtual key code and device-independent modifier flags of each typed
  // combination.
  using CombinationCheck = std::function<Verdict(std::uint16_t keyCode, std::uint64_t flags)>;

  explicit QMShortcutRecorder(QWidget* parent = nullptr);
  ~QMShortcutRecorder() override;

  // Shows a shortcut (key code -1 for none) without touching the saved shortcut, the
  // recording state or the delegate.
  void setKeyCode(std::int64_t keyCode, std::uint64_t modifierFlags);
  // Empties both the current and the saved shortcut; recording state and delegate untouched.
  void clear();

  // The three moves of a recording: begin (save the current shortcut), snap back (restore
  // it), and clear.
  void pushKeyboardShortcut();
  void popKeyboardShortcut();
  void clearKeyboardShortcut();

  QString stringFromKeyCode(std::uint16_t keyCode, std::uint64_t modifierFlags) const;
  static QString stringForRawKeyCode(std::uint16_t keyCode);

  // Key handling shared by key equivalents and key presses: true when the key is consumed.
  bool performKeyEquivalent(QKeyEvent* event);
  // Runs the key handling; a key that is not consumed goes on to the parent widget.
  void keyDown(QKeyEvent* event);
  // A modifier key went down or up.
  void flagsChanged(QKeyEvent* event);
  void mouseDown(QMouseEvent* event);
  void mouseUp(QMouseEvent* event);

  // The delegate is held weakly: either shared elsewhere, or a QObject that implements
  // QMShortcutRecorderDelegate (an object that does not is never told anything).
  void setDelegate(std::weak_ptr<QMShortcutRecorderDelegate> delegate);
  void setDelegate(QObject* delegate);
  QMShortcutRecorderDelegate* delegate() const;

  // A refused combination is not taken: the control beeps and goes on recording. The
  // notice (the refusal or the note) is the text the host shows next to the field; it
  // is cleared when a recording begins and whenever the shortcut is cleared.
  void setCombinationCheck(CombinationCheck check) { check_ = std::move(check); }
  const QString& notice() const { return notice_; }

  // How the control records: set by its host.
  bool captureTabKey() const { return captureTabKey_; }
  void setCaptureTabKey(bool capture) { captureTabKey_ = capture; }
  bool requiresModifierFlags() const { return requiresModifierFlags_; }
  void setRequiresModifierFlags(bool required) { requiresModifierFlags_ = required; }

  // The recording state, changed only by the control's own events and operations.
  bool isRecording() const { return isRecording_; }
  bool mouseDownInClear() const { return mouseDownInClear_; }
  bool mouseDownInSnapBack() const { return mouseDownInSnapBack_; }
  std::uint64_t modifierFlags() const { return modifierFlags_; }
  std::int64_t keyCode() const { return keyCode_; }
  const QString& mutableLabel() const { return mutableLabel_; }
  const QString& previousMutableLabel() const { return previousMutableLabel_; }
  std::uint64_t previousModifierFlags() const { return previousModifierFlags_; }
  std::int64_t previousKeyCode() const { return previousKeyCode_; }

  const QString& defaultLabel() const { return defaultLabel_; }
  void setDefaultLabel(const QString& label);
  const TextAttributes& defaultAttributes() const { return defaultAttributes_; }
  void setDefaultAttributes(const TextAttributes& attributes);
  const QString& waitingForKeysLabel() const { return waitingForKeysLabel_; }
  void setWaitingForKeysLabel(const QString& label);
  const TextAttributes& waitingForKeysAttributes() const { return waitingForKeysAttributes_; }
  void setWaitingForKeysAttributes(const TextAttributes& attributes);

  const QColor& snapBackButtonTint() const { return snapBackButtonTint_; }
  void setSnapBackButtonTint(const QColor& tint);
  const QColor& clearButtonTint() const { return clearButtonTint_; }
  void setClearButtonTint(const QColor& tint);
  // An invalid colour stands for none: the pressed images are then not rebuilt.
  const QColor& mouseDownTintAdjustment() const { return mouseDownTintAdjustment_; }
  void setMouseDownTintAdjustment(const QColor& adjustment);

  const QImage& clearImage() const { return clearImage_; }
  const QImage& clearImageTinted() const { return clearImageTinted_; }
  const QImage& snapBackImage() const { return snapBackImage_; }
  const QImage& snapBackImageTinted() const { return snapBackImageTinted_; }

  // Layout, in the control's own coordinates.
  Label labelToDraw() const;
  Rect rectForLabel() const;
  Rect innerRect() const;
  static void centerRect(Rect& rect, const Rect& inRect);
  Rect clearButtonRect() const;
  Rect snapBackButtonRect() const;
  bool clearButtonVisible() const;
  bool snapBackButtonVisible() const;
  bool isMouseInClearButton(Point point) const;
  bool isMouseInSnapBackButton(Point point) const;
  BackgroundGeometry backgroundGeometry(double scaleFactor) const;
  // The rounded rectangle the focus ring follows, and the area it is drawn in.
  Rect focusRingMaskRect() const;
  Rect focusRingMaskBounds() const;

  // Rebuild a button's plain and pressed images from its template and tints.
  void tintClearImage();
  void tintSnapBackImage();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // The notice changed (empty: none to show).
  void noticeChanged(const QString& notice);
  // One for each delegate message, right after it and with its values, also when there is
  // no delegate. didClearFlags goes with shortcutRecorderDidClearFlags (the shortcut that
  // was shown is gone), didSetFlags with shortcutRecorderSetFlags (a shortcut is now set).
  void didClearFlags(quint64 modifierFlags, quint16 keyCode);
  void didSetFlags(quint64 modifierFlags, quint16 keyCode);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void defaultInit();
  bool isFirstResponder() const;
  void becomeFirstResponder();
  void resignFirstResponder();
  // Whether a key equivalent should come to the control as a key press rather than
  // trigger a shortcut of the window: every key while recording, Delete and Space otherwise.
  bool claimsKeyEquivalent(QKeyEvent* event) const;
  void tellDidClear(std::uint64_t modifierFlags, std::int64_t keyCode);
  void tellSet(std::uint64_t modifierFlags, std::int64_t keyCode);
  // Marks the whole control as needing display.
  void redraw();

  // Drawing, in this order.
  void drawRect(QPainter& painter);
  void drawBackground(QPainter& painter);
  void drawLabel(QPainter& painter);
  void drawClearButton(QPainter& painter);
  void drawSnapBackButton(QPainter& painter);
  void drawFocusRing(QPainter& painter);

  // The two glyphs as template shapes (opaque where the shape is), kButtonImageSize points.
  static QImage clearTemplateImage();
  static QImage snapBackTemplateImage();
  static QImage tintedImage(const QImage& templ, const QColor& tint, const QColor& adjustment);

  void setNotice(const QString& notice);

  CombinationCheck check_;
  QString notice_;
  bool captureTabKey_ = false;
  bool requiresModifierFlags_ = true;
  bool isRecording_ = false;
  bool mouseDownInClear_ = false;
  bool mouseDownInSnapBack_ = false;
  std::weak_ptr<QMShortcutRecorderDelegate> delegate_;
  QPointer<QObject> delegateObject_;
  std::uint64_t modifierFlags_ = 0;
  std::int64_t keyCode_ = -1;
  QString defaultLabel_;
  TextAttributes defaultAttributes_;
  QString waitingForKeysLabel_;
  TextAttributes waitingForKeysAttributes_;
  QColor snapBackButtonTint_;
  QColor clearButtonTint_;
  QColor mouseDownTintAdjustment_;
  QString mutableLabel_;  // null until first set; a null label counts as empty
  QString previousMutableLabel_;
  std::uint64_t previousModifierFlags_ = 0;
  std::int64_t previousKeyCode_ = -1;
  QImage clearImage_;
  QImage clearImageTinted_;
  QImage snapBackImage_;
  QImage snapBackImageTinted_;
};
