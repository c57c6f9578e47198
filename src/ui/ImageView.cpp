/*
 * Keeps an image, reports its size to the layout and paints it unscaled in the middle of the
 * widget.
 */
#include "ui/ImageView.h"

#include <QPainter>
#include <QtMath>

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

ImageView::~ImageView() = default;

void ImageView::setImage(const Image& image) {
  image_ = image;
  updateGeometry();
  update();
}

// Rounded up, so that an image 15.5 points wide asks for 16 and is not cut.
QSize ImageView::sizeHint() const { return QSize(qCeil(image_.width()), qCeil(image_.height())); }

void ImageView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  const QSizeF size = image_.size();
  // Negative when the widget is smaller than the image, which then loses equal parts on both
  // sides.
  const QPointF origin((width() - size.width()) / 2, (height() - size.height()) / 2);
  image_.drawInRect(painter, QRectF(origin, size));
}
