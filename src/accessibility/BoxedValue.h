#pragma once

#include <QByteArray>
#include <cstdint>
#include <cstring>

#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "geometry/Size.h"

// A value object holding the bytes of one plain value together with its type signature,
// the way attribute values are boxed for the accessibility bridge. The four geometry kinds
// have their own constructors and readers; any other kind can be boxed from raw bytes and
// is carried along unread.
class BoxedValue {
 public:
  struct Range {
    std::uint64_t location = 0;
    std::uint64_t length = 0;
    friend bool operator==(const Range&, const Range&) = default;
  };

  static constexpr const char* kPointType = "{CGPoint=dd}";
  static constexpr const char* kSizeType = "{CGSize=dd}";
  static constexpr const char* kRectType = "{CGRect={CGPoint=dd}{CGSize=dd}}";
  static constexpr const char* kRangeType = "{_NSRange=QQ}";
  static constexpr const char* kLongLongType = "q";

  BoxedValue() = default;

  static BoxedValue valueWithPoint(Point p) { return box(kPointType, &p, sizeof p); }
  static BoxedValue valueWithSize(Size s) { return box(kSizeType, &s, sizeof s); }
  static BoxedValue valueWithRect(const Rect& r) {
    const double d[4] = {r.x(), r.y(), r.width(), r.height()};
    return box(kRectType, d, sizeof d);
  }
  static BoxedValue valueWithRange(Range r) { return box(kRangeType, &r, sizeof r); }
  static BoxedValue valueWithLongLong(long long v) { return box(kLongLongType, &v, sizeof v); }
  static BoxedValue valueWithBytes(const void* bytes, std::size_t length, const char* objCType) {
    return box(objCType, bytes, length);
  }

  // The type signature; empty for a default-constructed value.
  const QByteArray& objCType() const { return type_; }
  const QByteArray& bytes() const { return bytes_; }

  // The contents when the value is of that kind; zeros otherwise.
  Point pointValue() const { return read<Point>(kPointType); }
  Size sizeValue() const { return read<Size>(kSizeType); }
  Rect rectValue() const {
    struct Four {
      double d[4];
    };
    const Four f = read<Four>(kRectType);
    return Rect(f.d[0], f.d[1], f.d[2], f.d[3]);
  }
  Range rangeValue() const { return read<Range>(kRangeType); }

  friend bool operator==(const BoxedValue&, const BoxedValue&) = default;

 private:
  static BoxedValue box(const char* type, const void* bytes, std::size_t length) {
    BoxedValue v;
    v.type_ = QByteArray(type);
    if (bytes && length)
      v.bytes_ = QByteArray(static_cast<const char*>(bytes), static_cast<qsizetype>(length));
    return v;
  }
  template <typename T>
  T read(const char* type) const {
    T out{};
    if (type_ == type && bytes_.size() == static_cast<qsizetype>(sizeof(T)))
      std::memcpy(&out, bytes_.constData(), sizeof(T));
    return out;
  }

  QByteArray type_;
  QByteArray bytes_;
};
