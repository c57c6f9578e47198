/*
 * Paints an image into icon canvases, either through a caller's painter or into a new pixmap. Both
 * routes ask pictureRect for the place and leave the drawing to the image. Pixmap requests, plain
 * or scaled, meet in canvas, which works in device pixels and converts to points for the layout.
 */
#include "system/ImageIconEngine.h"

#include <QPainter>
#include <QtMath>

namespace {

// A disabled item's picture is drawn faded.
constexpr qreal kDisabledOpacity = 0.5;

}  // namespace

QRectF ImageIconEngine::pictureRect(const QSizeF& canvas, qreal scale) const {
  QSizeF fitted = image_.size();
  if (fitted.width() > canvas.width() || fitted.height() > canvas.height())
    fitted = fitted.scaled(canvas, Qt::KeepAspectRatio);
  // Rounds in device pixels, then returns to points. A 15-point picture in a 24-point canvas
  // leaves 4.5 above: at scale 1 that becomes 5, at scale 2 it is 9 whole pixels and stays 4.5.
  const qreal y = qRound((canvas.height() - fitted.height()) / 2 * scale) / scale;
  return {QPointF(0, y), fitted};
}

void ImageIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) {
  if (!painter) return;
  const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  painter->save();
  // Multiplied, so a fade already set on the caller's painter is kept.
  if (mode == QIcon::Disabled) painter->setOpacity(painter->opacity() * kDisabledOpacity);
  image_.drawInRect(*painter, pictureRect(rect.size(), scale).translated(rect.topLeft()));
  painter->restore();
}

QSize ImageIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
  return image_.isNull() ? QSize() : size;
}

QPixmap ImageIconEngine::canvas(const QSize& pixels, qreal scale, QIcon::Mode mode) const {
  if (image_.isNull() || pixels.isEmpty()) return {};
  QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return {};
  out.setDevicePixelRatio(scale);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  if (mode == QIcon::Disabled) painter.setOpacity(kDisabledOpacity);
  // The size arrives in pixels and the layout wants points: 48 pixels at scale 2 are 24 points.
  image_.drawInRect(painter, pictureRect(QSizeF(pixels) / scale, scale));
  painter.end();
  return QPixmap::fromImage(out);
}

QPixmap ImageIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) {
  // At scale 1 the requested size counts as both pixels and points.
  return canvas(size, 1.0, mode);
}

QList<QSize> ImageIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
  if (image_.isNull()) return {};
  return {QSize(qCeil(image_.width()), qCeil(image_.height()))};
}

QString ImageIconEngine::key() const { return QStringLiteral("ImageIconEngine"); }

QIconEngine* ImageIconEngine::clone() const { return new ImageIconEngine(image_); }

void ImageIconEngine::virtual_hook(int id, void* data) {
  // The toolkit asks for a pixmap at a device pixel ratio through this hook, with the size
  // already in device pixels.
  if (id == QIconEngine::ScaledPixmapHook && data) {
    auto* arg = static_cast<QIconEngine::ScaledPixmapArgument*>(data);
    const qreal scale = arg->scale > 0 ? arg->scale : 1.0;
    arg->pixmap = canvas(arg->size, scale, arg->mode);
    return;
  }
  QIconEngine::virtual_hook(id, data);
}
