#pragma once

#include <QString>

#include "core/Point.h"
#include "core/Rect.h"
#include "core/Size.h"

// The platform's geometry text: "{x, y}", "{w, h}", "{{x, y}, {w, h}}", each number as
// printf's %.17g in the C locale. Reading is tolerant: it takes the first numbers found
// in order, missing ones are 0, and text without numbers gives zero.
QString NSStringFromPoint(Point p);
QString NSStringFromSize(Size s);
QString NSStringFromRect(const Rect& r);
Point NSPointFromString(const QString& text);
Size NSSizeFromString(const QString& text);
Rect NSRectFromString(const QString& text);
