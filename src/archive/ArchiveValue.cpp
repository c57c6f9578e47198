/*
 * Holds one archive value as a type tag plus a variant, built by the static makers and read back
 * by accessors that fall back to zero, empty or null when the type does not fit. The tag decides
 * which variant alternative is read, so a maker has to set both together. Arrays and dictionaries
 * sit behind shared pointers to const, which lets copies share them. Lookups and equality are
 * built on the same accessors.
 */
#include "archive/ArchiveValue.h"

#include <cmath>
#include <limits>

#include "archive/Codable.h"

namespace {

// The accessors return references, so the fallback has to be a static that outlives the call.
const ArchiveValue::Array& emptyArray() {
  static const ArchiveValue::Array empty;
  return empty;
}

const ArchiveValue::Dictionary& emptyDictionary() {
  static const ArchiveValue::Dictionary empty;
  return empty;
}

// Truncation toward zero that saturates instead of overflowing (NaN gives 0).
std::int64_t realToInteger(double d) {
  if (std::isnan(d)) return 0;
  // The literal rounds to 2^63 as a double, one past the largest int64, so >= catches all that
  // would overflow the cast. The lower bound is exact.
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

}  // namespace

ArchiveValue ArchiveValue::boolean(bool v) {
  ArchiveValue a;
  a.type_ = Type::Bool;
  a.v_ = v;
  return a;
}

ArchiveValue ArchiveValue::integer(std::int64_t v) {
  ArchiveValue a;
  a.type_ = Type::Integer;
  // Signed and unsigned integers share one 64-bit alternative: -1 is stored as
  // 18446744073709551615 and integerValue casts it back to -1.
  a.v_ = static_cast<std::uint64_t>(v);
  return a;
}

ArchiveValue ArchiveValue::unsignedInteger(std::uint64_t v) {
  ArchiveValue a;
  a.type_ = Type::Integer;
  a.unsigned_ = true;
  a.v_ = v;
  return a;
}

ArchiveValue ArchiveValue::real(double v) {
  ArchiveValue a;
  a.type_ = Type::Real;
  a.v_ = v;
  return a;
}

ArchiveValue ArchiveValue::string(const QString& v, bool isMutable) {
  // An empty string that is not null stays a String value.
  if (v.isNull()) return {};
  ArchiveValue a;
  a.type_ = Type::String;
  a.mutable_ = isMutable;
  a.v_ = v;
  return a;
}

ArchiveValue ArchiveValue::data(const QByteArray& v, bool isMutable) {
  ArchiveValue a;
  a.type_ = Type::Data;
  a.mutable_ = isMutable;
  a.v_ = v;
  return a;
}

ArchiveValue ArchiveValue::array(Array elements, bool isMutable) {
  ArchiveValue a;
  a.type_ = Type::Array;
  a.mutable_ = isMutable;
  a.v_ = std::make_shared<const Array>(std::move(elements));
  return a;
}

ArchiveValue ArchiveValue::dictionary(Dictionary entries, bool isMutable) {
  ArchiveValue a;
  a.type_ = Type::Dictionary;
  a.mutable_ = isMutable;
  a.v_ = std::make_shared<const Dictionary>(std::move(entries));
  return a;
}

ArchiveValue ArchiveValue::point(Point p) {
  ArchiveValue a;
  a.type_ = Type::Geometry;
  // Geometry kinds share one struct and leave the fields they don't use at zero; the kind keeps a
  // zero point and a zero size unequal.
  a.v_ = Geometry{GeometryKind::Point, Rect(p.x, p.y, 0, 0), 0, 0};
  return a;
}

ArchiveValue ArchiveValue::size(Size s) {
  ArchiveValue a;
  a.type_ = Type::Geometry;
  a.v_ = Geometry{GeometryKind::Size, Rect(0, 0, s.width, s.height), 0, 0};
  return a;
}

ArchiveValue ArchiveValue::rect(const Rect& r) {
  ArchiveValue a;
  a.type_ = Type::Geometry;
  a.v_ = Geometry{GeometryKind::Rect, r, 0, 0};
  return a;
}

ArchiveValue ArchiveValue::range(std::uint64_t location, std::uint64_t length) {
  ArchiveValue a;
  a.type_ = Type::Geometry;
  a.v_ = Geometry{GeometryKind::Range, Rect(), location, length};
  return a;
}

ArchiveValue ArchiveValue::object(std::shared_ptr<const Codable> object) {
  if (!object) return {};
  ArchiveValue a;
  a.type_ = Type::Object;
  a.v_ = std::move(object);
  return a;
}

bool ArchiveValue::boolValue() const {
  switch (type_) {
    case Type::Bool:
      return std::get<bool>(v_);
    case Type::Integer:
      return std::get<std::uint64_t>(v_) != 0;
    case Type::Real:
      return std::get<double>(v_) != 0.0;
    default:
      return false;
  }
}

std::int64_t ArchiveValue::integerValue() const {
  switch (type_) {
    case Type::Bool:
      return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer:
      return static_cast<std::int64_t>(std::get<std::uint64_t>(v_));
    case Type::Real:
      return realToInteger(std::get<double>(v_));
    default:
      return 0;
  }
}

std::uint64_t ArchiveValue::unsignedIntegerValue() const {
  if (type_ == Type::Integer) return std::get<std::uint64_t>(v_);
  // Other types go through the signed conversion: a real of -1.5 becomes -1 and then
  // 18446744073709551615, and a real of 1e19 stops at 9223372036854775807.
  return static_cast<std::uint64_t>(integerValue());
}

double ArchiveValue::doubleValue() const {
  switch (type_) {
    case Type::Bool:
      return std::get<bool>(v_) ? 1.0 : 0.0;
    case Type::Integer:
      // The flag matters here: the same stored bits give -1.0 for a signed -1 and about 1.8e19 for
      // an unsigned value.
      return unsigned_ ? static_cast<double>(std::get<std::uint64_t>(v_))
                       : static_cast<double>(integerValue());
    case Type::Real:
      return std::get<double>(v_);
    default:
      return 0.0;
  }
}

QString ArchiveValue::stringValue() const {
  return type_ == Type::String ? std::get<QString>(v_) : QString();
}

QByteArray ArchiveValue::dataValue() const {
  return type_ == Type::Data ? std::get<QByteArray>(v_) : QByteArray();
}

// The reference points into the shared array, so it must not outlive the last value that holds
// that array.
const ArchiveValue::Array& ArchiveValue::arrayValue() const {
  return type_ == Type::Array ? *std::get<std::shared_ptr<const Array>>(v_) : emptyArray();
}

const ArchiveValue::Dictionary& ArchiveValue::dictionaryValue() const {
  return type_ == Type::Dictionary ? *std::get<std::shared_ptr<const Dictionary>>(v_)
                                   : emptyDictionary();
}

const ArchiveValue::Geometry& ArchiveValue::geometryValue() const {
  static const Geometry none;
  return type_ == Type::Geometry ? std::get<Geometry>(v_) : none;
}

const std::shared_ptr<const Codable>& ArchiveValue::objectValue() const {
  static const std::shared_ptr<const Codable> none;
  return type_ == Type::Object ? std::get<std::shared_ptr<const Codable>>(v_) : none;
}

// A linear scan in archive order, where the first match wins. The pointer leads into the shared
// dictionary and is good while that lives.
const ArchiveValue* ArchiveValue::find(const QString& key) const {
  for (const auto& [k, v] : dictionaryValue()) {
    if (k.type_ == Type::String && std::get<QString>(k.v_) == key) return &v;
  }
  return nullptr;
}

// A key stored with a null value looks the same as a missing key; contains tells them apart.
ArchiveValue ArchiveValue::value(const QString& key) const {
  const ArchiveValue* v = find(key);
  return v ? *v : ArchiveValue();
}

ArchiveValue ArchiveValue::value(std::uint64_t numberKey) const {
  for (const auto& [k, v] : dictionaryValue()) {
    // Compares stored bits, so a key made as integer(-1) matches 18446744073709551615. Bool and
    // real keys don't match.
    if (k.type_ == Type::Integer && std::get<std::uint64_t>(k.v_) == numberKey) return v;
  }
  return {};
}

bool ArchiveValue::contains(const QString& key) const { return find(key) != nullptr; }

// Mutability and signedness are ignored, but the types must agree: boolean(true) differs from
// integer(1).
bool operator==(const ArchiveValue& a, const ArchiveValue& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case ArchiveValue::Type::Null:
      return true;
    case ArchiveValue::Type::Array:
      // Containers are compared by content, since comparing the variants would compare the shared
      // pointers. Dictionaries are vectors of pairs, so the same entries in another order are
      // unequal.
      return a.arrayValue() == b.arrayValue();
    case ArchiveValue::Type::Dictionary:
      return a.dictionaryValue() == b.dictionaryValue();
    default:
      return a.v_ == b.v_;
  }
}
