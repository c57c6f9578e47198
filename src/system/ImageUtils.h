#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include "system/Image.h"

// Decoding and encoding images. An encoded bitmap records the image's size in points as
// its resolution (72 dots per inch at one pixel per point), and decoding gives that size
// back for two or more pixels per point; any other file is one point per pixel.
class ImageUtils {
 public:
  // Encoder property: a number from 0 (smallest file) to 1 (best picture); JPEG only.
  static const QString kCompressionFactor;

  // The image decoded from the data (any format the toolkit reads); none when it is none.
  static Image imageWithData(const QByteArray& data);
  // The image's pixels, encoded: a bitmap image's own pixels, a drawn image drawn at one
  // pixel per point. Empty for none. Unknown properties are ignored.
  static QByteArray PNGRepresentationWithOptions(const Image& image,
                                                 const QVariantMap& properties = {});
  static QByteArray JPEGRepresentationWithOptions(const Image& image,
                                                  const QVariantMap& properties = {});
};
