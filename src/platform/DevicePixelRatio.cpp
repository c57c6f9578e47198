/*
 * Converts points and rectangles between Qt's logical coordinates and native pixels by scaling
 * about a screen's top-left corner, which both spaces share. The lookups find the screen holding a
 * point, or else take the primary one; the conversions then apply that screen's ratio even to
 * points outside it.
 */
#include "platform/DevicePixelRatio.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace platform {
namespace {

// Halves go up for either sign (-0.5 gives 0, where std::round gives -1), so rounding is uniform
// across the desktop's zero.
double wholePixel(double v) { return std::floor(v + 0.5); }

}  // namespace

// toLogical divides by the ratio, so zero, negative or non-finite input becomes 1.
DevicePixelRatio::DevicePixelRatio(double ratio, Point origin)
    : ratio_(std::isfinite(ratio) && ratio > 0 ? ratio : 1.0), origin_(origin) {}

DevicePixelRatio DevicePixelRatio::ofScreen(const QScreen* screen) {
  if (!screen) return DevicePixelRatio();
  const QPoint topLeft = screen->geometry().topLeft();
  return DevicePixelRatio(screen->devicePixelRatio(), {double(topLeft.x()), double(topLeft.y())});
}

DevicePixelRatio DevicePixelRatio::atLogicalPoint(Point logical) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return DevicePixelRatio();
  // A bare cast would turn -0.5 into 0, possibly on the neighbouring screen.
  const QPoint p(int(std::floor(logical.x)), int(std::floor(logical.y)));
  const QScreen* screen = QGuiApplication::screenAt(p);
  return ofScreen(screen ? screen : QGuiApplication::primaryScreen());
}

DevicePixelRatio DevicePixelRatio::atNativePoint(Point native) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return DevicePixelRatio();
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect g = screen->geometry();
    // Qt reports sizes in logical units, so each screen is scaled by its own ratio before the
    // test.
    const Rect bounds = ofScreen(screen).toNative(Rect(g.x(), g.y(), g.width(), g.height()));
    if (bounds.contains(native)) return ofScreen(screen);
  }
  return ofScreen(QGuiApplication::primaryScreen());
}

Point DevicePixelRatio::toNative(Point logical) const {
  // With origin 1920 and ratio 1.5, x 2020 gives 1920 + 100 * 1.5 = 2070.
  return {wholePixel(origin_.x + (logical.x - origin_.x) * ratio_),
          wholePixel(origin_.y + (logical.y - origin_.y) * ratio_)};
}

Point DevicePixelRatio::toLogical(Point native) const {
  return {wholePixel(origin_.x + (native.x - origin_.x) / ratio_),
          wholePixel(origin_.y + (native.y - origin_.y) / ratio_)};
}

// Corners are rounded, not the size, so adjoining rectangles still meet: at ratio 1.5 and origin
// 0, spans 0-1 and 1-2 become 0-2 and 2-3.
Rect DevicePixelRatio::toNative(const Rect& logical) const {
  const Point topLeft = toNative(logical.origin);
  const Point bottomRight = toNative(Point{logical.maxX(), logical.maxY()});
  return {topLeft.x, topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y};
}

Rect DevicePixelRatio::toLogical(const Rect& native) const {
  const Point topLeft = toLogical(native.origin);
  const Point bottomRight = toLogical(Point{native.maxX(), native.maxY()});
  return {topLeft.x, topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y};
}

}  // namespace platform
