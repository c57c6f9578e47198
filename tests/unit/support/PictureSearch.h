#pragma once

#include <QImage>
#include <QPoint>
#include <optional>

// Where a picture appears, pixel for pixel, inside a larger one (a rendered menu): the
// top-left pixel of the first place whose pixels equal every opaque pixel of the picture.
// Transparent and partly transparent pixels of the picture match anything.
inline std::optional<QPoint> findPicture(const QImage& within, const QImage& picture) {
  const QImage big = within.convertToFormat(QImage::Format_ARGB32);
  const QImage small = picture.convertToFormat(QImage::Format_ARGB32);
  const auto matchesAt = [&](int left, int top) {
    for (int y = 0; y < small.height(); ++y) {
      const auto* want = reinterpret_cast<const QRgb*>(small.constScanLine(y));
      const auto* have = reinterpret_cast<const QRgb*>(big.constScanLine(top + y)) + left;
      for (int x = 0; x < small.width(); ++x) {
        if (qAlpha(want[x]) == 255 && want[x] != have[x]) return false;
      }
    }
    return true;
  };
  for (int top = 0; top + small.height() <= big.height(); ++top) {
    for (int left = 0; left + small.width() <= big.width(); ++left) {
      if (matchesAt(left, top)) return QPoint(left, top);
    }
  }
  return std::nullopt;
}
