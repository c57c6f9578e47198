#pragma once

#include <QIconEngine>

#include "system/Image.h"

// The icon engine of an Image: every pixmap is drawn afresh at the scale it is asked for,
// so a menu painted at 2× gets a picture drawn at 2×, not an enlarged 1× one.
//
// A pixmap has exactly the size asked for (the toolkit derives the device pixel ratio from
// that size), with the picture inside it at its own size in points, smaller when it does
// not fit (keeping its proportions), at the left edge and centred vertically on whole
// pixels; the rest is transparent. Pictures of different widths thus line up on their left
// edges in a column of icons. The one available size is the picture's, rounded up to
// whole points.
class ImageIconEngine : public QIconEngine {
 public:
  explicit ImageIconEngine(Image image) : image_(std::move(image)) {}

  const Image& image() const { return image_; }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
  QString key() const override;
  QIconEngine* clone() const override;
  bool isNull() override { return image_.isNull(); }
  void virtual_hook(int id, void* data) override;

  // Where the picture goes in a canvas of `canvas` points drawn at `scale` pixels per point.
  QRectF pictureRect(const QSizeF& canvas, qreal scale) const;

 private:
  QPixmap canvas(const QSize& pixels, qreal scale, QIcon::Mode mode) const;

  Image image_;
};
