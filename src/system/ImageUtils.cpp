#include "system/ImageUtils.h"

#include <QBuffer>
#include <QImageWriter>
#include <cmath>

namespace {

// 72 dots per inch: one pixel per point.
constexpr double kDotsPerMeterAtOnePixelPerPoint = 72.0 / 0.0254;
// Files below this resolution show one point per pixel (those written at 72 or 96 dots per
// inch, or without a resolution, which the toolkit reads as 96).
constexpr double kLeastScaledPixelsPerPoint = 2.0;

QImage pixelsOf(const Image& image) {
  if (image.isNull() || image.size().isEmpty()) return {};
  QImage pixels = image.isDrawn() ? image.render(1.0) : image.bitmap();
  if (pixels.isNull()) return {};
  pixels.setDevicePixelRatio(1.0);
  pixels.setDotsPerMeterX(qRound(kDotsPerMeterAtOnePixelPerPoint * pixels.width() / image.width()));
  pixels.setDotsPerMeterY(
      qRound(kDotsPerMeterAtOnePixelPerPoint * pixels.height() / image.height()));
  return pixels;
}

QByteArray encode(const Image& image, const char* format, const QVariantMap& properties,
                  bool usesCompressionFactor) {
  const QImage pixels = pixelsOf(image);
  if (pixels.isNull()) return {};
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (usesCompressionFactor && properties.contains(ImageUtils::kCompressionFactor)) {
    const double factor = properties.value(ImageUtils::kCompressionFactor).toDouble();
    writer.setQuality(qBound(0, qRound(factor * 100), 100));
  }
  if (!writer.write(pixels)) return {};
  return data;
}

}  // namespace

const QString ImageUtils::kCompressionFactor = QStringLiteral("CompressionFactor");

Image ImageUtils::imageWithData(const QByteArray& data) {
  QImage pixels = QImage::fromData(data);
  if (pixels.isNull()) return {};
  Image image(pixels);
  // A resolution is a whole number of dots per meter: a ratio of pixels per point comes back
  // to within a hundredth.
  const auto ratio = [](int dotsPerMeter) {
    return std::round(dotsPerMeter / kDotsPerMeterAtOnePixelPerPoint * 100) / 100;
  };
  const double ratioX = ratio(pixels.dotsPerMeterX());
  const double ratioY = ratio(pixels.dotsPerMeterY());
  if (ratioX >= kLeastScaledPixelsPerPoint && ratioY >= kLeastScaledPixelsPerPoint)
    image.setSize(QSizeF(pixels.width() / ratioX, pixels.height() / ratioY));
  return image;
}

QByteArray ImageUtils::PNGRepresentationWithOptions(const Image& image,
                                                    const QVariantMap& properties) {
  return encode(image, "png", properties, false);
}

QByteArray ImageUtils::JPEGRepresentationWithOptions(const Image& image,
                                                     const QVariantMap& properties) {
  return encode(image, "jpeg", properties, true);
}
