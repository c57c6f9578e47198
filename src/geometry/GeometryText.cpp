#include "geometry/GeometryText.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace {

// %.17g without the locale: std::to_chars in general format with 17 digits matches
// printf's %.17g exactly.
QString number(double v) {
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
  return QString::fromLatin1(buf, static_cast<qsizetype>(r.ptr - buf));
}

// Up to `count` numbers in order: skip to the next digit, sign or point, read a double
// (C syntax, C locale), repeat. Anything that does not read as a number is skipped.
std::vector<double> scanNumbers(const QString& text, std::size_t count) {
  std::vector<double> out;
  const QByteArray bytes = text.toLatin1();
  const char* p = bytes.constData();
  const char* end = p + bytes.size();
  while (p < end && out.size() < count) {
    const char c = *p;
    const bool start = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
    if (!start) {
      ++p;
      continue;
    }
    const char* from = (c == '+') ? p + 1 : p;
    double v = 0;
    const auto r = std::from_chars(from, end, v, std::chars_format::general);
    if (r.ec == std::errc() || r.ec == std::errc::result_out_of_range) {
      // Out of range, infinite or not a number: the text is not usable as a coordinate.
      out.push_back(r.ec == std::errc() && std::isfinite(v) ? v : 0.0);
      p = r.ptr;
    } else {
      ++p;
    }
  }
  out.resize(count, 0.0);
  return out;
}

}  // namespace

QString NSStringFromPoint(Point p) {
  return QStringLiteral("{%1, %2}").arg(number(p.x), number(p.y));
}

QString NSStringFromSize(Size s) {
  return QStringLiteral("{%1, %2}").arg(number(s.width), number(s.height));
}

QString NSStringFromRect(const Rect& r) {
  return QStringLiteral("{{%1, %2}, {%3, %4}}")
      .arg(number(r.x()), number(r.y()), number(r.width()), number(r.height()));
}

Point NSPointFromString(const QString& text) {
  const auto n = scanNumbers(text, 2);
  return Point{n[0], n[1]};
}

Size NSSizeFromString(const QString& text) {
  const auto n = scanNumbers(text, 2);
  return Size{n[0], n[1]};
}

Rect NSRectFromString(const QString& text) {
  const auto n = scanNumbers(text, 4);
  return Rect(n[0], n[1], n[2], n[3]);
}
