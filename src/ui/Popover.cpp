#include "ui/Popover.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/Platform.h"

namespace {

// The border the frameless window draws around its content.
constexpr int kBorder = 1;

// Moves [start, start + length) into [low, high); a span longer than that starts at low.
double clampSpan(double start, double length, double low, double high) {
  return std::max(low, std::min(start, high - length));
}

}  // namespace

Popover::Popover(QWidget* contentView) : QDialog(nullptr), contentView_(contentView) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  if (contentView_) {
    setWindowTitle(contentView_->windowTitle());
    layout->addWidget(contentView_);
  }
}

Popover::~Popover() = default;

Point Popover::originFor(const std::optional<Rect>& anchor, Point pointer, Size size,
                         const Rect& available) {
  const Rect at = anchor.value_or(Rect(pointer.x, pointer.y, 0, 0));
  const double x = at.x() + at.width() / 2 - size.width / 2;
  double y = at.maxY();
  // A panel at the bottom of the screen: the popover opens upwards.
  if (y + size.height > available.maxY()) y = at.y() - size.height;
  return Point{clampSpan(x, size.width, available.x(), available.maxX()),
               clampSpan(y, size.height, available.y(), available.maxY())};
}

void Popover::showRelativeToRect(const std::optional<Rect>& anchor) {
  anchor_ = anchor;
  pointer_ = QCursor::pos();
  adjustSize();
  place();
  // A part of the status item, not a task: no button of its own on the task bar.
  platform::Platform::current().workspace().keepOffTaskBar(winId());
  show();
}

void Popover::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (isVisible()) place();
}

void Popover::place() {
  const std::optional<Rect>& anchor = anchor_;
  const QPoint pointer = pointer_;
  const QPoint probe = anchor ? QPoint(static_cast<int>(anchor->x() + anchor->width() / 2),
                                       static_cast<int>(anchor->y() + anchor->height() / 2))
                              : pointer;
  const QScreen* screen = QGuiApplication::screenAt(probe);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
  const Point origin = originFor(anchor, Point{double(pointer.x()), double(pointer.y())},
                                 Size{double(width()), double(height())},
                                 Rect(area.x(), area.y(), area.width(), area.height()));
  move(QPoint(static_cast<int>(std::lround(origin.x)), static_cast<int>(std::lround(origin.y))));
}

void Popover::reject() {
  // Escape belongs to the content's key monitor; the popover never closes itself.
}

void Popover::closeEvent(QCloseEvent* event) {
  // The owner hides the popover; a request to close it (the window manager's) is the
  // owner's to answer.
  event->ignore();
  emit closeRequested();
}

void Popover::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
