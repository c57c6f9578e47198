#pragma once

#include <QString>

#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "geometry/Size.h"

// The platform's geometry text: "{x, y}", "{w, h}", "{{x, y}, {w, h}}", each number as
// printf's %.17g in the C locale. Reading is tolerant: it takes the first numbers found
// in order, missing ones are 0, and text without numbers gives zero.
QString NSStringFromPoint(Point p);
QString NSStringFromSize(Size s);
QString NSStringFromRect(const Rect& r);
Point NSPointFromString(const QString& text);
Size NSSizeFromString(const QString& text);
Rect NSRectFromString(const QString& text);
