#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "geometry/Rect.h"

class Codable;

// One value of a keyed archive: the platform's plain objects (null, number, string, data,
// array, dictionary with string or number keys, boxed geometry) or one of our own objects.
// Copies are cheap: arrays and dictionaries share their elements until changed.
class ArchiveValue {
 public:
  enum class Type { Null, Bool, Integer, Real, String, Data, Array, Dictionary, Geometry, Object };
  // The "special" kinds of a boxed geometry value, with the archive's numbering.
  enum class GeometryKind { Point = 1, Size = 2, Rect = 3, Range = 4 };
  struct Geometry {
    GeometryKind kind = GeometryKind::Rect;
    Rect rect;                   // a point is rect.origin, a size is rect.size
    std::uint64_t location = 0;  // ranges only
    std::uint64_t length = 0;
    friend bool operator==(const Geometry&, const Geometry&) = default;
  };
  using Array = std::vector<ArchiveValue>;
  using Dictionary = std::vector<std::pair<ArchiveValue, ArchiveValue>>;

  ArchiveValue() = default;  // null
  static ArchiveValue null() { return {}; }
  static ArchiveValue boolean(bool v);
  static ArchiveValue integer(std::int64_t v);
  static ArchiveValue unsignedInteger(std::uint64_t v);
  static ArchiveValue real(double v);
  // A null QString gives the null value. Mutable strings are written as NSMutableString.
  static ArchiveValue string(const QString& v, bool isMutable = false);
  static ArchiveValue data(const QByteArray& v, bool isMutable = false);
  static ArchiveValue array(Array elements = {}, bool isMutable = true);
  static ArchiveValue dictionary(Dictionary entries = {}, bool isMutable = true);
  static ArchiveValue point(Point p);
  static ArchiveValue size(Size s);
  static ArchiveValue rect(const Rect& r);
  static ArchiveValue range(std::uint64_t location, std::uint64_t length);
  // A null pointer gives the null value.
  static ArchiveValue object(std::shared_ptr<const Codable> object);

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::Null; }
  bool isNumber() const {
    return type_ == Type::Bool || type_ == Type::Integer || type_ == Type::Real;
  }
  bool isMutable() const { return mutable_; }
  // Integers remember whether they were made unsigned, so the writer keeps their form.
  bool isUnsignedInteger() const { return type_ == Type::Integer && unsigned_; }

  // Number conversions in the manner of the platform's number object: any number reads as
  // any other (a real is truncated toward zero), anything else reads as 0 / false.
  bool boolValue() const;
  std::int64_t integerValue() const;
  std::uint64_t unsignedIntegerValue() const;
  double doubleValue() const;

  // A null QString unless this is a string.
  QString stringValue() const;
  QByteArray dataValue() const;
  const Array& arrayValue() const;
  const Dictionary& dictionaryValue() const;
  const Geometry& geometryValue() const;
  const std::shared_ptr<const Codable>& objectValue() const;

  // Dictionary lookups; the null value when there is no such key (or this is not a
  // dictionary). Number keys match by their integer value.
  ArchiveValue value(const QString& key) const;
  ArchiveValue value(std::uint64_t numberKey) const;
  bool contains(const QString& key) const;

  // Structural equality (objects compare by identity).
  friend bool operator==(const ArchiveValue& a, const ArchiveValue& b);

 private:
  const ArchiveValue* find(const QString& key) const;

  Type type_ = Type::Null;
  bool mutable_ = false;
  bool unsigned_ = false;
  std::variant<std::monostate, bool, std::uint64_t, double, QString, QByteArray,
               std::shared_ptr<const Array>, std::shared_ptr<const Dictionary>, Geometry,
               std::shared_ptr<const Codable>>
      v_;
};
