// Layout and drawing of the shortcut recorder: the rounded field, its label, the clear and
// snap-back buttons and the focus ring.

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "shortcuts/QMShortcutRecorder.h"

namespace {

constexpr double kCornerRadius = 4;
constexpr double kButtonMargin = 4;
constexpr double kButtonSpacing = 16;
constexpr double kLabelBottomInset = 3.0;

QRectF toQRectF(const Rect& r) { return QRectF(r.x(), r.y(), r.width(), r.height()); }
QPointF toQPointF(const Point& p) { return QPointF(p.x, p.y); }

// Button images are drawn once, at a resolution that stays sharp on every attached screen
// and is at least double, so that ordinary screens get a supersampled image.
double templateScale() {
  const double screens = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  return std::max(2.0, std::ceil(screens));
}

// Fills the template with the button's disc and leaves the painter erasing, so that what
// it draws next is cut out of the disc. Returns the disc's centre coordinate.
double paintDiscToCutFrom(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, true);
  const double c = QMShortcutRecorder::kButtonImageSize / 2;
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(c, c), c - 0.25, c - 0.25);
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  return c;
}

QImage blankTemplate() {
  const double scale = templateScale();
  const int pixels = static_cast<int>(std::lround(QMShortcutRecorder::kButtonImageSize * scale));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  return image;
}

// The scale factor of what is being painted on: the window's screen, or the image that
// QWidget::render draws into.
// (A painter redirected by QWidget::render names the widget as its device; its engine
// knows the real one.)
double scaleFactorOf(const QPainter& painter, const QWidget& widget) {
  const QPaintEngine* engine = painter.paintEngine();
  const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
  return device ? device->devicePixelRatioF() : widget.devicePixelRatioF();
}

}  // namespace

QMShortcutRecorder::Label QMShortcutRecorder::labelToDraw() const {
  if (!mutableLabel_.isEmpty()) return {mutableLabel_, defaultAttributes_};
  if (isRecording_) return {waitingForKeysLabel_, waitingForKeysAttributes_};
  return {defaultLabel_, defaultAttributes_};
}

Rect QMShortcutRecorder::rectForLabel() const {
  const Label label = labelToDraw();
  if (label.text.isEmpty()) return Rect();
  const QFontMetricsF metrics(label.attributes.font, this);
  const QSizeF size = metrics.size(Qt::TextSingleLine, label.text);
  return Rect(0, 0, size.width(), size.height());
}

Rect QMShortcutRecorder::innerRect() const {
  return Rect(0, 0, width(), height() - kLabelBottomInset);
}

void QMShortcutRecorder::centerRect(Rect& rect, const Rect& inRect) {
  rect.origin =
      Point{(inRect.width() - rect.width()) * 0.5, (inRect.height() - rect.height()) * 0.5};
}

Rect QMShortcutRecorder::clearButtonRect() const {
  const double imageWidth = clearImage_.deviceIndependentSize().width();
  return Rect(width() - (imageWidth + kButtonMargin), (height() - kButtonImageSize) * 0.5,
              kButtonImageSize, kButtonImageSize);
}

Rect QMShortcutRecorder::snapBackButtonRect() const {
  double x = width() - (snapBackImage_.deviceIndependentSize().width() + kButtonMargin);
  if (!previousMutableLabel_.isEmpty()) x -= kButtonSpacing;
  return Rect(x, (height() - kButtonImageSize) * 0.5, kButtonImageSize, kButtonImageSize);
}

bool QMShortcutRecorder::clearButtonVisible() const { return !previousMutableLabel_.isEmpty(); }

bool QMShortcutRecorder::snapBackButtonVisible() const { return isRecording_; }

bool QMShortcutRecorder::isMouseInClearButton(Point point) const {
  return clearButtonVisible() && clearButtonRect().contains(point);
}

bool QMShortcutRecorder::isMouseInSnapBackButton(Point point) const {
  return snapBackButtonVisible() && snapBackButtonRect().contains(point);
}

QMShortcutRecorder::BackgroundGeometry QMShortcutRecorder::backgroundGeometry(
    double scaleFactor) const {
  const double p = 1.0 / scaleFactor;  // one device pixel
  const double w = width();
  const double h = height();
  BackgroundGeometry g;
  g.outer = Rect(0, 0, w, h - p);
  g.inner =
      Rect(g.outer.x() + p, g.outer.y() + p, g.outer.width() - 2 * p, g.outer.height() - 2 * p);
  g.lineWidth = p;
  // The first line's inset is in device pixels, the second's in points.
  g.firstLineFrom = Point{3 * scaleFactor, h - p};
  g.firstLineTo = Point{w - 3 * scaleFactor, h - p};
  g.secondLineFrom = Point{4, h - p};
  g.secondLineTo = Point{w - 4, h - p};
  return g;
}

Rect QMShortcutRecorder::focusRingMaskRect() const {
  const Rect b = focusRingMaskBounds();
  return Rect(b.x() + 1.0, b.y() + 1.0, b.width() - 2.0, b.height() - 1.0 - 2.0);
}

Rect QMShortcutRecorder::focusRingMaskBounds() const { return Rect(0, 0, width(), height()); }

QSize QMShortcutRecorder::sizeHint() const {
  const QFontMetricsF metrics(defaultAttributes_.font, this);
  // Room for the label with a button pair on either side, so a centred label stays clear.
  const double buttons = 2 * (kButtonImageSize + kButtonMargin + kButtonSpacing);
  const int labelWidth = static_cast<int>(std::ceil(metrics.horizontalAdvance(defaultLabel_)));
  const int labelHeight = static_cast<int>(std::ceil(metrics.height()));
  return QSize(std::max(160, labelWidth + static_cast<int>(buttons)),
               std::max(22, labelHeight + 6));
}

QSize QMShortcutRecorder::minimumSizeHint() const {
  return QSize(static_cast<int>(3 * kButtonSpacing + kButtonMargin), sizeHint().height());
}

void QMShortcutRecorder::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  drawRect(painter);
}

void QMShortcutRecorder::drawRect(QPainter& painter) {
  drawBackground(painter);
  drawLabel(painter);
  if (isRecording_) {
    if (!previousMutableLabel_.isEmpty()) drawClearButton(painter);
    drawSnapBackButton(painter);
  }
  if (hasFocus()) drawFocusRing(painter);
}

void QMShortcutRecorder::drawBackground(QPainter& painter) {
  const BackgroundGeometry g = backgroundGeometry(scaleFactorOf(painter, *this));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath outer;
  outer.addRoundedRect(toQRectF(g.outer), kCornerRadius, kCornerRadius);
  painter.fillPath(outer, QColor::fromRgbF(0.784f, 0.784f, 0.784f, 1.0f));
  QPainterPath inner;
  inner.addRoundedRect(toQRectF(g.inner), kCornerRadius, kCornerRadius);
  painter.fillPath(inner, palette().color(QPalette::Base));

  // Two one-pixel lines along the bottom edge, unsmoothed so they stay on the pixel row.
  painter.setRenderHint(QPainter::Antialiasing, false);
  QPen pen(QColor::fromRgbF(0.716f, 0.716f, 0.716f, 1.0f), g.lineWidth);
  pen.setCapStyle(Qt::FlatCap);
  painter.setPen(pen);
  painter.drawLine(toQPointF(g.firstLineFrom), toQPointF(g.firstLineTo));
  pen.setColor(QColor::fromRgbF(0.674f, 0.674f, 0.674f, 1.0f));
  painter.setPen(pen);
  painter.drawLine(toQPointF(g.secondLineFrom), toQPointF(g.secondLineTo));
  painter.restore();
}

void QMShortcutRecorder::drawLabel(QPainter& painter) {
  const Label label = labelToDraw();
  if (label.text.isEmpty()) return;
  Rect rect = rectForLabel();
  centerRect(rect, innerRect());
  painter.save();
  painter.setFont(label.attributes.font);
  painter.setPen(label.attributes.foregroundColor.isValid() ? label.attributes.foregroundColor
                                                            : palette().color(QPalette::Text));
  painter.drawText(toQRectF(rect), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label.text);
  painter.restore();
}

namespace {

void drawButtonImage(QPainter& painter, const QRectF& rect, const QImage& image) {
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(rect, image);
  painter.restore();
}

}  // namespace

void QMShortcutRecorder::drawClearButton(QPainter& painter) {
  drawButtonImage(painter, toQRectF(clearButtonRect()),
                  mouseDownInClear_ ? clearImageTinted_ : clearImage_);
}

void QMShortcutRecorder::drawSnapBackButton(QPainter& painter) {
  drawButtonImage(painter, toQRectF(snapBackButtonRect()),
                  mouseDownInSnapBack_ ? snapBackImageTinted_ : snapBackImage_);
}

// The ring follows the outline of the focus ring's mask: a soft halo over the field's rim
// and a crisp line along it, both in the palette's highlight colour.
void QMShortcutRecorder::drawFocusRing(QPainter& painter) {
  const QColor highlight = palette().color(QPalette::Highlight);
  QPainterPath shape;
  shape.addRoundedRect(toQRectF(focusRingMaskRect()), kCornerRadius, kCornerRadius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(Qt::NoBrush);
  QColor halo = highlight;
  halo.setAlphaF(0.45f);
  painter.setPen(QPen(halo, 3.0));
  painter.drawPath(shape);
  painter.setPen(QPen(highlight, 1.0));
  painter.drawPath(shape);
  painter.restore();
}

QImage QMShortcutRecorder::clearTemplateImage() {
  QImage image = blankTemplate();
  QPainter p(&image);
  const double c = paintDiscToCutFrom(p);
  // The cross is cut out of the disc.
  p.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap));
  const double arm = 2.4;
  p.drawLine(QPointF(c - arm, c - arm), QPointF(c + arm, c + arm));
  p.drawLine(QPointF(c - arm, c + arm), QPointF(c + arm, c - arm));
  return image;
}

QImage QMShortcutRecorder::snapBackTemplateImage() {
  QImage image = blankTemplate();
  QPainter p(&image);
  const double c = paintDiscToCutFrom(p);
  // An anticlockwise arrow cut out of the disc: an open arc ending in a head at the upper
  // left that points down and to the left.
  const double r = 2.8;
  const double headAngle = 135.0;  // degrees, anticlockwise from three o'clock
  const double arcStart = headAngle - 270.0;
  const double arcSweep = 270.0 - 30.0;  // stops short of the head
  QPainterPath arc;
  const QRectF circle(c - r, c - r, 2 * r, 2 * r);
  arc.arcMoveTo(circle, arcStart);
  arc.arcTo(circle, arcStart, arcSweep);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::FlatCap));
  p.drawPath(arc);

  const double a = headAngle * std::numbers::pi / 180.0;
  const QPointF end(c + r * std::cos(a), c - r * std::sin(a));
  const QPointF tangent(-std::sin(a), -std::cos(a));  // direction of travel at the end
  const QPointF radial(std::cos(a), -std::sin(a));
  QPolygonF head;
  head << end + tangent * 1.9 << end - tangent * 0.9 + radial * 2.1
       << end - tangent * 0.9 - radial * 2.1;
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawPolygon(head);
  return image;
}

QImage QMShortcutRecorder::tintedImage(const QImage& templ, const QColor& tint,
                                       const QColor& adjustment) {
  QImage image = templ.copy();
  QPainter p(&image);
  // Source atop: the colour goes only where the template is opaque, and keeps its alpha.
  p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  const QRectF all(QPointF(0, 0), image.deviceIndependentSize());
  p.fillRect(all, tint);
  if (adjustment.isValid()) p.fillRect(all, adjustment);
  return image;
}

void QMShortcutRecorder::tintClearImage() {
  const QImage templ = clearTemplateImage();
  clearImage_ = tintedImage(templ, clearButtonTint_, QColor());
  if (mouseDownTintAdjustment_.isValid()) {
    clearImageTinted_ = tintedImage(templ, clearButtonTint_, mouseDownTintAdjustment_);
  }
}

void QMShortcutRecorder::tintSnapBackImage() {
  const QImage templ = snapBackTemplateImage();
  snapBackImage_ = tintedImage(templ, snapBackButtonTint_, QColor());
  if (mouseDownTintAdjustment_.isValid()) {
    snapBackImageTinted_ = tintedImage(templ, snapBackButtonTint_, mouseDownTintAdjustment_);
  }
}
