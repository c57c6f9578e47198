#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSizeF>
#include <functional>
#include <memory>

class QPainter;
class QRectF;

// A picture measured in points, drawn at the resolution of whatever shows it. Its content
// is either a drawing procedure, run each time the image is rendered (so it stays sharp at
// any device pixel ratio), or a bitmap, scaled to the image's size. A value: copies share
// the content, and setSize changes only the copy's size. A default-made image is "none".
class Image {
 public:
  // Draws the whole image into `rect`, which is (0, 0, width, height) in points. The
  // painter's y axis points down from the top-left corner in a flipped image, up from the
  // bottom-left corner in an unflipped one. The painter's state is restored afterwards.
  using DrawingHandler = std::function<void(QPainter& painter, const QRectF& rect)>;

  Image() = default;
  // A bitmap image; its size in points is the bitmap's pixel size over its device pixel
  // ratio. A null bitmap gives none.
  Image(const QImage& bitmap);
  // A drawn image of `size` points.
  static Image imageWithSize(const QSizeF& size, bool flipped, DrawingHandler drawingHandler);

  bool isNull() const { return !content_; }
  QSizeF size() const { return size_; }
  double width() const { return size_.width(); }
  double height() const { return size_.height(); }
  // The content is scaled to the new size when drawn.
  void setSize(const QSizeF& size) { size_ = size; }
  bool isDrawn() const;
  bool isFlipped() const;
  // The pixels of a bitmap image; a null bitmap for a drawn image or none.
  QImage bitmap() const;
  // The same for every copy of one image and different for any other content.
  quintptr cacheKey() const { return reinterpret_cast<quintptr>(content_.get()); }

  // Draws the whole image scaled into `rect`, upright whichever way the painter's y axis
  // points, with source-over compositing at the painter's opacity.
  void drawInRect(QPainter& painter, const QRectF& rect) const;
  // The image in pixels at `scale` pixels per point (the device pixel ratio), transparent
  // where nothing is drawn; width and height rounded up to whole pixels. Null for none.
  QImage render(qreal scale) const;
  QPixmap pixmap(qreal devicePixelRatio) const;
  // An icon that draws this image at the device pixel ratio of each request
  // (ImageIconEngine); a null icon for none.
  QIcon icon() const;

 private:
  struct Content;
  std::shared_ptr<const Content> content_;
  QSizeF size_{0, 0};
};
