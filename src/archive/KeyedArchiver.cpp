/*
 * Turns a graph of ArchiveValues into keyed-archive bytes in one recursive pass. reference() gives
 * a value its index in $objects; for a container it calls encodeContainer(), which opens a frame
 * on the shared openKeys_/openValues_ stacks, lets the encode methods fill it (they return to
 * reference() for nested values) and closes it as one dictionary. Two kinds of number run side by
 * side: a writer Ref names an item of the property list, an archive index names a position in
 * entries_, and addUid() makes an item out of an index. "$null" has to be pushed first, and
 * finish() has to come last because it empties entries_.
 */
#include "archive/KeyedArchiver.h"

#include "archive/Codable.h"
#include "archive/PropertyList.h"
#include "geometry/GeometryText.h"

namespace {

// Keys of user code that begin with "$" are escaped with one more "$".
QString escapedKey(const QString& key) {
  // A user key "$class" becomes "$$class" and so cannot collide with the "$class" that
  // encodeContainer() adds; "$$a" becomes "$$$a", so distinct keys stay distinct.
  return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key;
}

const QString kKeysKey = QStringLiteral("NS.keys");
const QString kObjectsKey = QStringLiteral("NS.objects");

// The class names of a value, most derived first; classReference() identifies the class by the
// first. Strings and data get the mutable chain without a test because reference() has already
// written the immutable ones as bare values.
QStringList chainFor(const ArchiveValue& v) {
  using T = ArchiveValue::Type;
  // Never destroyed: the store's writer thread may still be archiving while an exit()
  // (the toolkit's, when the display goes) runs the static destructors and then the
  // handler that waits for that very write.
  static const QStringList& mutableArray =
      *new QStringList{"NSMutableArray", "NSArray", "NSObject"};
  static const QStringList& array = *new QStringList{"NSArray", "NSObject"};
  static const QStringList& mutableDictionary =
      *new QStringList{"NSMutableDictionary", "NSDictionary", "NSObject"};
  static const QStringList& dictionary = *new QStringList{"NSDictionary", "NSObject"};
  static const QStringList& mutableString =
      *new QStringList{"NSMutableString", "NSString", "NSObject"};
  static const QStringList& mutableData = *new QStringList{"NSMutableData", "NSData", "NSObject"};
  static const QStringList& value = *new QStringList{"NSValue", "NSObject"};
  switch (v.type()) {
    case T::Array:
      return v.isMutable() ? mutableArray : array;
    case T::Dictionary:
      return v.isMutable() ? mutableDictionary : dictionary;
    case T::String:
      return mutableString;
    case T::Data:
      return mutableData;
    case T::Geometry:
      return value;
    case T::Object:
      return v.objectValue()->classChain();
    default:
      return {};
  }
}

}  // namespace

// "$null" takes index 0, so the first newEntry() returns 1 (the index of a non-null root) and
// reference() can answer 0 for null.
KeyedArchiver::KeyedArchiver() { entries_.push_back(writer_.addString(u"$null")); }

// Closes the archive once the whole graph has been referenced. $top and $objects are written
// before the outer dictionary, which needs their Refs, and keys[] and values[] pair up by
// position.
QByteArray KeyedArchiver::finish(std::uint64_t rootRef) {
  const Ref rootKey = writer_.addString(u"root");
  const Ref rootUid = writer_.addUid(rootRef);
  const Ref top = writer_.addDictionary({&rootKey, 1}, {&rootUid, 1});
  const Ref objects = writer_.addArray(entries_);
  entries_ = {};
  const Ref keys[] = {writer_.addString(u"$version"), writer_.addString(u"$archiver"),
                      writer_.addString(u"$top"), writer_.addString(u"$objects")};
  const Ref values[] = {writer_.addInteger(100000), writer_.addString(u"NSKeyedArchiver"), top,
                        objects};
  return writer_.finish(writer_.addDictionary(keys, values));
}

// Without an error channel, a read that fails, for instance because the archive exceeds a size
// limit of PropertyList::fromData(), shows up here as an empty dictionary.
PropertyListNode KeyedArchiver::archiveWithRootObject(const ArchiveValue& root) {
  return PropertyList::fromData(archivedDataWithRootObject(root), nullptr)
      .value_or(PropertyListNode::makeDictionary());
}

// Each call has its own archiver, so indices, shared objects and cached Refs never cross from one
// archive to another.
QByteArray KeyedArchiver::archivedDataWithRootObject(const ArchiveValue& root) {
  KeyedArchiver archiver;
  const std::uint64_t rootRef = archiver.reference(root);
  return archiver.finish(rootRef);
}

// Takes a writer Ref but returns an archive index, although both have the type Ref here.
KeyedArchiver::Ref KeyedArchiver::newEntry(Ref plistObject) {
  entries_.push_back(plistObject);
  return static_cast<Ref>(entries_.size() - 1);
}

// Returns the archive index of the value, adding entries as needed. True, false and objects are
// shared; strings, numbers, data, arrays and dictionaries get a new entry at each mention.
std::uint64_t KeyedArchiver::reference(const ArchiveValue& value) {
  using T = ArchiveValue::Type;
  switch (value.type()) {
    case T::Null:
      return 0;
    case T::Bool: {
      std::optional<std::uint64_t>& shared = value.boolValue() ? trueRef_ : falseRef_;
      if (!shared) shared = newEntry(writer_.addBool(value.boolValue()));
      return *shared;
    }
    case T::Integer:
      // The flag goes along because the 64 bits alone cannot tell -1 from 18446744073709551615.
      return newEntry(writer_.addInteger(value.unsignedIntegerValue(), value.isUnsignedInteger()));
    case T::Real:
      return newEntry(writer_.addReal(value.doubleValue()));
    case T::String:
      if (!value.isMutable()) return newEntry(writer_.addString(value.stringValue()));
      break;
    case T::Data:
      if (!value.isMutable()) return newEntry(writer_.addData(value.dataValue()));
      break;
    case T::Object: {
      // Identity is the address, so an object must stay alive until the archive is finished: a
      // later one at the same address would be taken for it.
      const void* identity = value.objectValue().get();
      if (auto it = sharedObjects_.find(identity); it != sharedObjects_.end()) return it->second;
      break;
    }
    default:
      break;
  }
  // A dictionary object: take the index now, write the contents, then the class.
  const std::uint64_t index = newEntry(0);
  // Registered before its contents are encoded, so an object that leads back to itself gets this
  // index instead of recursing without end. The 0 in entries_[index] stands until
  // encodeContainer() replaces it.
  if (value.type() == T::Object) sharedObjects_[value.objectValue().get()] = index;
  encodeContainer(index, chainFor(value), value);
  return index;
}

void KeyedArchiver::encodeContainer(std::uint64_t index, const QStringList& chain,
                                    const ArchiveValue& value) {
  using T = ArchiveValue::Type;
  const std::optional<std::size_t> outer = current_;
  // The frame starts at the present stack height. If the outer object has 3 keys waiting, this one
  // owns positions 3 and up and cuts the stacks back to 3 when done.
  current_ = openKeys_.size();
  switch (value.type()) {
    case T::Array:
      encodeArrayOfObjects(value.arrayValue(), kObjectsKey);
      break;
    case T::Dictionary: {
      std::vector<ArchiveValue> keys, values;
      keys.reserve(value.dictionaryValue().size());
      values.reserve(value.dictionaryValue().size());
      // Split into two lists in the same order, so key k belongs to value k.
      for (const auto& [k, v] : value.dictionaryValue()) {
        keys.push_back(k);
        values.push_back(v);
      }
      encodeArrayOfObjects(keys, kKeysKey);
      encodeArrayOfObjects(values, kObjectsKey);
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
      // The enumerator's number goes into the file, so renumbering GeometryKind changes the
      // format.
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
  // Asked for after the contents, so that a new class description takes an index behind them.
  const std::uint64_t classRef = classReference(chain);
  static const QString kClassKey = QStringLiteral("$class");
  // Pushed directly, since keyRef() would escape it to "$$class".
  openKeys_.push_back(writer_.addString(kClassKey));
  openValues_.push_back(writer_.addUid(classRef));
  const std::size_t begin = *current_;
  const std::size_t count = openKeys_.size() - begin;
  // Indexed afresh because entries_ may have been reallocated while the contents were encoded.
  entries_[index] =
      writer_.addDictionary({openKeys_.data() + begin, count}, {openValues_.data() + begin, count});
  openKeys_.resize(begin);
  openValues_.resize(begin);
  current_ = outer;
}

namespace {

// Drops the low four address bits, which vary little between aligned texts: 0x1230 gives 291, slot
// 35 of 64.
std::size_t slotOf(const QString& s, std::size_t count) {
  return (reinterpret_cast<std::uintptr_t>(s.constData()) >> 4) % count;
}

// Compares addresses, not characters; equal text elsewhere is merely a miss. The null test keeps a
// null string from matching a slot that was never filled.
bool sameText(const QString& a, const QString& b) {
  return a.constData() == b.constData() && a.size() == b.size() && !a.isNull();
}

}  // namespace

// Looks by address, then by text, and writes the description only if both miss. Only the first
// name counts: a second chain with the same first name gets the description already written.
std::uint64_t KeyedArchiver::classReference(const QStringList& chain) {
  const QString name = chain.value(0);
  Known& known = knownClasses_[slotOf(name, knownClasses_.size())];
  if (sameText(known.text, name)) return known.ref;
  if (auto it = classes_.constFind(name); it != classes_.constEnd()) {
    known = Known{name, *it};
    return *it;
  }
  std::vector<Ref> names;
  for (const QString& c : chain) names.push_back(writer_.addString(c));
  const Ref keys[] = {writer_.addString(u"$classname"), writer_.addString(u"$classes")};
  const Ref values[] = {writer_.addString(name), writer_.addArray(names)};
  const std::uint64_t index = newEntry(writer_.addDictionary(keys, values));
  classes_.insert(name, index);
  return index;
}

// The slot remembers the unescaped key with the Ref of its escaped text. A key that falls on an
// occupied slot replaces what was there.
KeyedArchiver::Ref KeyedArchiver::keyRef(const QString& key) {
  Known& known = knownKeys_[slotOf(key, knownKeys_.size())];
  if (sameText(known.text, key)) return static_cast<Ref>(known.ref);
  const Ref ref = writer_.addString(escapedKey(key));
  known = Known{key, ref};
  return ref;
}

void KeyedArchiver::setInCurrent(const QString& key, Ref value) {
  if (!current_) return;
  openKeys_.push_back(keyRef(key));
  openValues_.push_back(value);
}

void KeyedArchiver::encodeObject(const ArchiveValue& value, const QString& key) {
  // The nested value must be complete before its key is pushed. A key pushed first would leave
  // openKeys_ one longer than openValues_, and the nested frame, which uses one start position for
  // both, would pair them wrongly.
  const std::uint64_t ref = reference(value);
  setInCurrent(key, writer_.addUid(ref));
}

void KeyedArchiver::encodeArrayOfObjects(const std::vector<ArchiveValue>& values,
                                         const QString& key) {
  // Nested lists share openLists_, each above its own start. An offset is kept, not a pointer,
  // because reference() can make the vector grow.
  const std::size_t begin = openLists_.size();
  for (const ArchiveValue& v : values) {
    const std::uint64_t ref = reference(v);
    openLists_.push_back(writer_.addUid(ref));
  }
  const Ref list = writer_.addArray({openLists_.data() + begin, openLists_.size() - begin});
  openLists_.resize(begin);
  setInCurrent(key, list);
}

void KeyedArchiver::encodeBool(bool value, const QString& key) {
  setInCurrent(key, writer_.addBool(value));
}

void KeyedArchiver::encodeInteger(std::int64_t value, const QString& key) {
  // A negative value travels as its two's complement bits: -1 becomes 18446744073709551615.
  setInCurrent(key, writer_.addInteger(static_cast<std::uint64_t>(value)));
}

void KeyedArchiver::encodeDouble(double value, const QString& key) {
  setInCurrent(key, writer_.addReal(value));
}

void KeyedArchiver::encodeInlineString(const QString& value, const QString& key) {
  setInCurrent(key, writer_.addString(value));
}

void KeyedArchiver::encodeInlineData(const QByteArray& value, const QString& key) {
  setInCurrent(key, writer_.addData(value));
}
