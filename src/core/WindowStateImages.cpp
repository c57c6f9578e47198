// The pictures of a window state: its thumbnail, its application's icon, and both side by
// side, each made on first use and kept until emptied.

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/PanewardUtils.h"
#include "core/WindowState.h"
#include "platform/Platform.h"

namespace {

constexpr double kThumbnailWidth = 28;
constexpr double kDefaultThumbnailHeight = 16;
// A window as wide as its display and shorter by less than this (the panels) fills it.
constexpr double kFillingHeightShortfall = 35;
constexpr double kAppIconSide = 16;
// The tallest thumbnail: a display four times as tall as wide. The store file is outside
// input; its display bounds must not make a picture of any size.
constexpr double kMaxThumbnailHeight = 4 * kThumbnailWidth;

// The value rounded to single precision. Values beyond its range (only a damaged store file
// has them) become its largest finite numbers rather than an undefined conversion.
float singlePrecision(double value) {
  constexpr double kLimit = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(value, -kLimit, kLimit));
}

const QColor& windowColor() {
  static const QColor color = QColor::fromRgbF(0.766f, 0.811f, 0.84f, 1.0f);
  return color;
}

// The display as a white box with a 1-point black outline inside its edges, and the
// window box between them.
void drawThumbnail(QPainter& painter, const QRectF& bounds, const QRectF& window) {
  painter.save();
  painter.fillRect(bounds, Qt::white);
  const bool finite = std::isfinite(window.x()) && std::isfinite(window.y()) &&
                      std::isfinite(window.width()) && std::isfinite(window.height());
  if (finite && !window.isEmpty()) painter.fillRect(window, windowColor());
  QPainterPath outline;
  outline.setFillRule(Qt::OddEvenFill);
  outline.addRect(bounds);
  outline.addRect(bounds.adjusted(1, 1, -1, -1));
  painter.fillPath(outline, Qt::black);
  painter.restore();
}

}  // namespace

Image WindowState::windowStateImage() const {
  if (windowStateImage_.isNull()) {
    windowStateImage_ =
        isDefault() ? windowStateImageForDefaultState() : windowStateImageForCustomState();
  }
  return windowStateImage_;
}

Image WindowState::windowStateImageForCustomState() const {
  const Rect display = originalQuartzDisplayBounds();
  const double height =
      std::ceil(singlePrecision(kThumbnailWidth * display.height() / display.width()));
  // A capture that lay on no display has no proportions: the empty display, as wide as the
  // default states' thumbnails. So have bounds no display has (negative, not numbers).
  if (!(display.width() > 0 && display.height() > 0 && height >= 1 &&
        height <= kMaxThumbnailHeight)) {
    return Image::imageWithSize(
        QSizeF(kThumbnailWidth, kDefaultThumbnailHeight), true,
        [](QPainter& painter, const QRectF& bounds) { drawThumbnail(painter, bounds, {}); });
  }
  Rect window = originalWindowRect();
  window.origin.x -= display.x();
  window.origin.y -= display.y();
  QRectF box;
  if (window.size == display.size ||
      (window.width() == display.width() &&
       display.height() - window.height() < kFillingHeightShortfall)) {
    box = QRectF(0, 0, kThumbnailWidth, height);
  } else {
    // The display maps onto the area inside the outline.
    const double innerWidth = kThumbnailWidth - 2;
    const double innerHeight = height - 2;
    box = QRectF(1 + window.x() * innerWidth / display.width(),
                 1 + window.y() * innerHeight / display.height(),
                 window.width() * innerWidth / display.width(),
                 window.height() * innerHeight / display.height());
  }
  return Image::imageWithSize(
      QSizeF(kThumbnailWidth, height), true,
      [box](QPainter& painter, const QRectF& bounds) { drawThumbnail(painter, bounds, box); });
}

Image WindowState::windowStateImageForDefaultState() const {
  std::weak_ptr<const WindowState> weakState = weak_from_this();
  return Image::imageWithSize(
      QSizeF(kThumbnailWidth, kDefaultThumbnailHeight), true,
      [weakState](QPainter& painter, const QRectF& bounds) {
        const std::shared_ptr<const WindowState> state = weakState.lock();
        const Size scale = state ? state->windowScale() : Size();
        const double w = std::floor(singlePrecision(scale.width * kThumbnailWidth));
        const double h = std::floor(singlePrecision(scale.height * kDefaultThumbnailHeight));
        const double x = scale.width < 1 ? (kThumbnailWidth - w) / 2 : 0;
        const double y = scale.height < 1 ? (kDefaultThumbnailHeight - h) / 2 : 0;
        drawThumbnail(painter, bounds, QRectF(x, y, w, h));
      });
}

Image WindowState::appIconImage() const {
  if (appIconImage_.isNull() && !appBundleId().isEmpty()) {
    platform::WorkspaceService& workspace = platform::Platform::current().workspace();
    const QString location = workspace.locationOfApplication(appBundleId());
    if (!location.isEmpty()) {
      Image icon(workspace.iconForFile(location));
      if (!icon.isNull()) {
        icon.setSize(QSizeF(kAppIconSide, kAppIconSide));
        appIconImage_ = icon;
      }
    }
  }
  return appIconImage_;
}

Image WindowState::appIconAndWindowStateImage() const {
  if (appIconAndWindowStateImage_.isNull()) {
    appIconAndWindowStateImage_ =
        PanewardUtils::compositeImageWithAppIconImage(windowStateImage(), appIconImage());
  }
  return appIconAndWindowStateImage_;
}
