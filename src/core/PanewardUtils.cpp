#include "core/PanewardUtils.h"

#include <QPainter>

namespace {

constexpr double kIconSide = 16;
// The icon's column: the icon and the gap after it.
constexpr double kIconColumn = 20;

}  // namespace

Image PanewardUtils::compositeImageWithAppIconImage(const Image& image, const Image& appIconImage) {
  if (image.width() == 0 || appIconImage.width() == 0) return image;
  const QSizeF size(image.width() + kIconColumn, image.height());
  return Image::imageWithSize(size, false, [image, appIconImage](QPainter& painter, const QRectF&) {
    image.drawInRect(painter, QRectF(kIconColumn, 0, image.width(), image.height()));
    appIconImage.drawInRect(painter, QRectF(0, 0, kIconSide, kIconSide));
  });
}
