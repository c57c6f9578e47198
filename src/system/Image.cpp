#include "system/Image.h"

#include <QPainter>
#include <QRectF>
#include <QtMath>

#include "system/ImageIconEngine.h"

struct Image::Content {
  QImage bitmap;                  // set for a bitmap image
  DrawingHandler drawingHandler;  // set for a drawn image
  bool flipped = false;
};

Image::Image(const QImage& bitmap) {
  if (bitmap.isNull()) return;
  content_ = std::make_shared<const Content>(Content{bitmap, {}, false});
  size_ = bitmap.deviceIndependentSize();
}

Image Image::imageWithSize(const QSizeF& size, bool flipped, DrawingHandler drawingHandler) {
  Image image;
  if (!drawingHandler) return image;
  image.content_ =
      std::make_shared<const Content>(Content{QImage(), std::move(drawingHandler), flipped});
  image.size_ = size;
  return image;
}

bool Image::isDrawn() const { return content_ && content_->drawingHandler; }

bool Image::isFlipped() const { return content_ && content_->flipped; }

QImage Image::bitmap() const { return content_ ? content_->bitmap : QImage(); }

void Image::drawInRect(QPainter& painter, const QRectF& rect) const {
  if (!content_ || size_.isEmpty() || rect.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Upright on the device: a painter whose y axis points up is turned over about the rect.
  if (painter.worldTransform().m22() < 0) {
    painter.translate(0, rect.top() + rect.bottom());
    painter.scale(1, -1);
  }
  if (!content_->bitmap.isNull()) {
    painter.drawImage(rect, content_->bitmap);
  } else {
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / size_.width(), rect.height() / size_.height());
    if (!content_->flipped) {
      painter.translate(0, size_.height());
      painter.scale(1, -1);
    }
    // What the procedure draws beyond the image's bounds is cut off.
    const QRectF bounds(QPointF(0, 0), size_);
    painter.setClipRect(bounds, Qt::IntersectClip);
    content_->drawingHandler(painter, bounds);
  }
  painter.restore();
}

QImage Image::render(qreal scale) const {
  if (!content_ || size_.isEmpty()) return {};
  if (!(scale > 0)) scale = 1;
  // Rounded up, but a product that misses a whole number by rounding noise stays on it.
  constexpr double kNoise = 1e-9;
  // Beyond what any picture needs, and what a pixel count can hold.
  constexpr double kMaxPixels = 1 << 15;
  const double w = size_.width() * scale;
  const double h = size_.height() * scale;
  if (!(w <= kMaxPixels && h <= kMaxPixels)) return {};
  const QSize pixels(qCeil(w - kNoise), qCeil(h - kNoise));
  QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return {};
  out.setDevicePixelRatio(scale);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  drawInRect(painter, QRectF(QPointF(0, 0), size_));
  painter.end();
  return out;
}

QPixmap Image::pixmap(qreal devicePixelRatio) const {
  const QImage pixels = render(devicePixelRatio);
  return pixels.isNull() ? QPixmap() : QPixmap::fromImage(pixels);
}

QIcon Image::icon() const { return isNull() ? QIcon() : QIcon(new ImageIconEngine(*this)); }
