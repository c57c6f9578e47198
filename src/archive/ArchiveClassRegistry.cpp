/*
 * Maps archived class names to decoders that rebuild plain values from a KeyedUnarchiver. The
 * registry fills itself with the built-in classes when it is first used, later registrations join
 * the same table, and a lookup hands back a decoder for the caller to run. Decoders read their
 * keys from the coder and report bad content through failWithError. The null value they then
 * return is no signal in itself, since NSNull decodes to the same value, so callers have to ask
 * the coder whether decoding failed.
 */
#include "archive/ArchiveClassRegistry.h"

#include "archive/KeyedUnarchiver.h"
#include "geometry/GeometryText.h"

namespace {

ArchiveValue decodeDictionary(KeyedUnarchiver& coder, bool isMutable) {
  std::vector<ArchiveValue> keys = coder.decodeArrayOfObjectsForKey("NS.keys");
  std::vector<ArchiveValue> values = coder.decodeArrayOfObjectsForKey("NS.objects");
  // Checked before the counts are compared, so a failed read is not reported a second time as a
  // size mismatch.
  if (coder.failed()) return {};
  if (keys.size() != values.size()) {
    coder.failWithError(QStringLiteral("dictionary with %1 keys and %2 values")
                            .arg(keys.size())
                            .arg(values.size()));
    return {};
  }
  ArchiveValue::Dictionary entries;
  entries.reserve(keys.size());
  // Keys and values pair up by position. Duplicate keys are kept as separate entries, and a lookup
  // by key then finds the first.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto t = keys[i].type();
    if (t != ArchiveValue::Type::String && t != ArchiveValue::Type::Integer) {
      coder.failWithError(QStringLiteral("dictionary key that is neither text nor a number"));
      return {};
    }
    entries.emplace_back(std::move(keys[i]), std::move(values[i]));
  }
  return ArchiveValue::dictionary(std::move(entries), isMutable);
}

ArchiveValue decodeArray(KeyedUnarchiver& coder, bool isMutable) {
  std::vector<ArchiveValue> values = coder.decodeArrayOfObjectsForKey("NS.objects");
  if (coder.failed()) return {};
  return ArchiveValue::array(std::move(values), isMutable);
}

ArchiveValue decodeString(KeyedUnarchiver& coder, bool isMutable) {
  const ArchiveValue v = coder.decodeObjectForKey("NS.string");
  if (v.type() != ArchiveValue::Type::String) {
    coder.failWithError(QStringLiteral("string object without text"));
    return {};
  }
  return ArchiveValue::string(v.stringValue(), isMutable);
}

ArchiveValue decodeData(KeyedUnarchiver& coder, bool isMutable) {
  const ArchiveValue v = coder.decodeObjectForKey("NS.data");
  // Null passes here and becomes empty data, because dataValue gives an empty array for it;
  // decodeString treats null as a failure.
  if (v.type() != ArchiveValue::Type::Data && !v.isNull()) {
    coder.failWithError(QStringLiteral("data object without bytes"));
    return {};
  }
  return ArchiveValue::data(v.dataValue(), isMutable);
}

ArchiveValue decodeValue(KeyedUnarchiver& coder) {
  const std::int64_t special = coder.decodeIntegerForKey("NS.special");
  // After a failure this still returns a null string, so the geometry parser runs on it and the
  // coder's error is what marks the result as bad.
  auto text = [&](const char* key) {
    const ArchiveValue v = coder.decodeObjectForKey(key);
    if (v.type() != ArchiveValue::Type::String)
      coder.failWithError(QStringLiteral("boxed value without its text"));
    return v.stringValue();
  };
  switch (special) {
    case 1:
      return ArchiveValue::point(NSPointFromString(text("NS.pointval")));
    case 2:
      return ArchiveValue::size(NSSizeFromString(text("NS.sizeval")));
    case 3:
      return ArchiveValue::rect(NSRectFromString(text("NS.rectval")));
    case 4:
      // A location or length that is not a number reads as 0 and raises no error here.
      return ArchiveValue::range(
          coder.decodeObjectForKey("NS.rangeval.location").unsignedIntegerValue(),
          coder.decodeObjectForKey("NS.rangeval.length").unsignedIntegerValue());
    default:
      coder.failWithError(QStringLiteral("boxed value of unsupported kind %1").arg(special));
      return {};
  }
}

}  // namespace

ArchiveClassRegistry& ArchiveClassRegistry::shared() {
  static ArchiveClassRegistry registry;
  return registry;
}

// No lock is needed: the static in shared() is initialised once, before another thread can reach
// the object.
ArchiveClassRegistry::ArchiveClassRegistry() {
  factories_.insert("NSDictionary", [](KeyedUnarchiver& c) { return decodeDictionary(c, false); });
  factories_.insert("NSMutableDictionary",
                    [](KeyedUnarchiver& c) { return decodeDictionary(c, true); });
  factories_.insert("NSArray", [](KeyedUnarchiver& c) { return decodeArray(c, false); });
  factories_.insert("NSMutableArray", [](KeyedUnarchiver& c) { return decodeArray(c, true); });
  factories_.insert("NSString", [](KeyedUnarchiver& c) { return decodeString(c, false); });
  factories_.insert("NSMutableString", [](KeyedUnarchiver& c) { return decodeString(c, true); });
  factories_.insert("NSData", [](KeyedUnarchiver& c) { return decodeData(c, false); });
  factories_.insert("NSMutableData", [](KeyedUnarchiver& c) { return decodeData(c, true); });
  factories_.insert("NSValue", decodeValue);
  factories_.insert("NSNull", [](KeyedUnarchiver&) { return ArchiveValue::null(); });
}

// A name registered again replaces its earlier factory, built-in ones included.
void ArchiveClassRegistry::registerClass(const QString& className, const Factory& factory) {
  std::lock_guard lock(mutex_);
  factories_.insert(className, factory);
}

// Returns a copy, so the factory runs after the mutex is released. The mutex is not recursive, and
// a factory that led to another lookup while it was held would deadlock.
ArchiveClassRegistry::Factory ArchiveClassRegistry::factory(const QString& className) const {
  std::lock_guard lock(mutex_);
  return factories_.value(className);
}
