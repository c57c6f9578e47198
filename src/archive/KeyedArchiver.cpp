#include "archive/KeyedArchiver.h"

#include "archive/Codable.h"
#include "archive/PropertyList.h"
#include "geometry/GeometryText.h"

namespace {

// Keys of user code that begin with "$" are escaped with one more "$".
QString escapedKey(const QString& key) {
  return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key;
}

QStringList chainFor(const ArchiveValue& v) {
  using T = ArchiveValue::Type;
  switch (v.type()) {
    case T::Array:
      return v.isMutable() ? QStringList{"NSMutableArray", "NSArray", "NSObject"}
                           : QStringList{"NSArray", "NSObject"};
    case T::Dictionary:
      return v.isMutable() ? QStringList{"NSMutableDictionary", "NSDictionary", "NSObject"}
                           : QStringList{"NSDictionary", "NSObject"};
    case T::String:
      return {"NSMutableString", "NSString", "NSObject"};
    case T::Data:
      return {"NSMutableData", "NSData", "NSObject"};
    case T::Geometry:
      return {"NSValue", "NSObject"};
    case T::Object:
      return v.objectValue()->classChain();
    default:
      return {};
  }
}

}  // namespace

KeyedArchiver::KeyedArchiver() { objects_.push_back(PropertyListNode::makeString("$null")); }

PropertyListNode KeyedArchiver::archiveWithRootObject(const ArchiveValue& root) {
  KeyedArchiver archiver;
  const std::uint64_t rootRef = archiver.reference(root);
  PropertyListNode top = PropertyListNode::makeDictionary();
  top.insert("root", PropertyListNode::makeUid(rootRef));
  PropertyListNode objects = PropertyListNode::makeArray();
  objects.array = std::move(archiver.objects_);
  PropertyListNode archive = PropertyListNode::makeDictionary();
  archive.insert("$version", PropertyListNode::makeInteger(100000));
  archive.insert("$archiver", PropertyListNode::makeString("NSKeyedArchiver"));
  archive.insert("$top", std::move(top));
  archive.insert("$objects", std::move(objects));
  return archive;
}

QByteArray KeyedArchiver::archivedDataWithRootObject(const ArchiveValue& root) {
  return PropertyList::toBinary(archiveWithRootObject(root));
}

std::uint64_t KeyedArchiver::reference(const ArchiveValue& value) {
  using T = ArchiveValue::Type;
  switch (value.type()) {
    case T::Null:
      return 0;
    case T::Bool: {
      std::optional<std::uint64_t>& shared = value.boolValue() ? trueRef_ : falseRef_;
      if (!shared) {
        shared = objects_.size();
        objects_.push_back(PropertyListNode::makeBool(value.boolValue()));
      }
      return *shared;
    }
    case T::Integer:
      objects_.push_back(PropertyListNode::makeInteger(value.unsignedIntegerValue()));
      return objects_.size() - 1;
    case T::Real:
      objects_.push_back(PropertyListNode::makeReal(value.doubleValue()));
      return objects_.size() - 1;
    case T::String:
      if (!value.isMutable()) {
        objects_.push_back(PropertyListNode::makeString(value.stringValue()));
        return objects_.size() - 1;
      }
      break;
    case T::Data:
      if (!value.isMutable()) {
        objects_.push_back(PropertyListNode::makeData(value.dataValue()));
        return objects_.size() - 1;
      }
      break;
    case T::Object: {
      const void* identity = value.objectValue().get();
      if (auto it = sharedObjects_.find(identity); it != sharedObjects_.end()) return it->second;
      break;
    }
    default:
      break;
  }
  // A dictionary object: take the index now, write the contents, then the class.
  const std::uint64_t index = objects_.size();
  objects_.push_back(PropertyListNode::makeDictionary());
  if (value.type() == T::Object) sharedObjects_[value.objectValue().get()] = index;
  encodeContainer(index, chainFor(value), value);
  return index;
}

void KeyedArchiver::encodeContainer(std::uint64_t index, const QStringList& chain,
                                    const ArchiveValue& value) {
  using T = ArchiveValue::Type;
  const std::optional<std::uint64_t> outer = current_;
  current_ = index;
  switch (value.type()) {
    case T::Array:
      encodeArrayOfObjects(value.arrayValue(), "NS.objects");
      break;
    case T::Dictionary: {
      std::vector<ArchiveValue> keys, values;
      for (const auto& [k, v] : value.dictionaryValue()) {
        keys.push_back(k);
        values.push_back(v);
      }
      encodeArrayOfObjects(keys, "NS.keys");
      encodeArrayOfObjects(values, "NS.objects");
      break;
    }
    case T::String:
      encodeInlineString(value.stringValue(), "NS.string");
      break;
    case T::Data:
      encodeInlineData(value.dataValue(), "NS.data");
      break;
    case T::Geometry: {
      const auto& g = value.geometryValue();
      encodeInteger(static_cast<std::int64_t>(g.kind), "NS.special");
      switch (g.kind) {
        case ArchiveValue::GeometryKind::Point:
          encodeObject(ArchiveValue::string(NSStringFromPoint(g.rect.origin)), "NS.pointval");
          break;
        case ArchiveValue::GeometryKind::Size:
          encodeObject(ArchiveValue::string(NSStringFromSize(g.rect.size)), "NS.sizeval");
          break;
        case ArchiveValue::GeometryKind::Rect:
          encodeObject(ArchiveValue::string(NSStringFromRect(g.rect)), "NS.rectval");
          break;
        case ArchiveValue::GeometryKind::Range:
          encodeObject(ArchiveValue::unsignedInteger(g.length), "NS.rangeval.length");
          encodeObject(ArchiveValue::unsignedInteger(g.location), "NS.rangeval.location");
          break;
      }
      break;
    }
    case T::Object:
      value.objectValue()->encodeWithCoder(*this);
      break;
    default:
      break;
  }
  const std::uint64_t classRef = classReference(chain);
  objects_[index].insert("$class", PropertyListNode::makeUid(classRef));
  current_ = outer;
}

std::uint64_t KeyedArchiver::classReference(const QStringList& chain) {
  const QString name = chain.value(0);
  if (auto it = classes_.constFind(name); it != classes_.constEnd()) return *it;
  PropertyListNode description = PropertyListNode::makeDictionary();
  description.insert("$classname", PropertyListNode::makeString(name));
  PropertyListNode classes = PropertyListNode::makeArray();
  for (const QString& c : chain) classes.array.push_back(PropertyListNode::makeString(c));
  description.insert("$classes", std::move(classes));
  objects_.push_back(std::move(description));
  classes_.insert(name, objects_.size() - 1);
  return objects_.size() - 1;
}

void KeyedArchiver::setInCurrent(const QString& key, PropertyListNode value) {
  if (!current_) return;
  objects_[*current_].insert(escapedKey(key), std::move(value));
}

void KeyedArchiver::encodeObject(const ArchiveValue& value, const QString& key) {
  const std::uint64_t ref = reference(value);
  setInCurrent(key, PropertyListNode::makeUid(ref));
}

void KeyedArchiver::encodeArrayOfObjects(const std::vector<ArchiveValue>& values,
                                         const QString& key) {
  PropertyListNode refs = PropertyListNode::makeArray();
  refs.array.reserve(values.size());
  for (const ArchiveValue& v : values)
    refs.array.push_back(PropertyListNode::makeUid(reference(v)));
  setInCurrent(key, std::move(refs));
}

void KeyedArchiver::encodeBool(bool value, const QString& key) {
  setInCurrent(key, PropertyListNode::makeBool(value));
}

void KeyedArchiver::encodeInteger(std::int64_t value, const QString& key) {
  setInCurrent(key, PropertyListNode::makeInteger(static_cast<std::uint64_t>(value)));
}

void KeyedArchiver::encodeDouble(double value, const QString& key) {
  setInCurrent(key, PropertyListNode::makeReal(value));
}

void KeyedArchiver::encodeInlineString(const QString& value, const QString& key) {
  setInCurrent(key, PropertyListNode::makeString(value));
}

void KeyedArchiver::encodeInlineData(const QByteArray& value, const QString& key) {
  setInCurrent(key, PropertyListNode::makeData(value));
}
