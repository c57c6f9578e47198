#pragma once

#include <QDialog>
#include <QPoint>
#include <optional>

#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "geometry/Size.h"

class QCloseEvent;
class QPaintEvent;
class QResizeEvent;

// The window a popover's content lives in: frameless, top-level, attached below an
// anchor (the tray icon), or above it when the screen has no room below, and always
// inside the available area of the anchor's screen; at the pointer when there is no
// anchor. It stays open until its owner hides it; its default button answers Return.
// Escape is left to the content's key monitor, and a request to close it (the window
// manager's, or close()) only announces itself: the owner hides it. It has no button on the
// task bar or the pager.
class Popover : public QDialog {
  Q_OBJECT

 public:
  // Takes `contentView` as its child.
  explicit Popover(QWidget* contentView);
  ~Popover() override;

  // The top-left corner for a popover of `size`: centred on the anchor's middle, below it
  // when that fits into `available`, otherwise above it, then moved into `available`.
  // Without an anchor the pointer stands for one. All in logical pixels of the desktop.
  static Point originFor(const std::optional<Rect>& anchor, Point pointer, Size size,
                         const Rect& available);

  // Shows the popover attached to `anchor` (logical pixels), or at the pointer.
  void showRelativeToRect(const std::optional<Rect>& anchor);
  bool isShown() const { return isVisible(); }
  QWidget* contentView() const { return contentView_; }

 signals:
  // Someone asked the window to close (for instance the window manager, on Alt+F4).
  void closeRequested();

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // Content that grows while the popover shows (a new application's name) keeps it inside
  // the screen: it is placed again.
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Moves the popover to its place at its current size, for the anchor (or pointer) it was
  // shown at.
  void place();

  QWidget* contentView_;
  std::optional<Rect> anchor_;
  QPoint pointer_;
};
