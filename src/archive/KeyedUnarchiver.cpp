/*
 * Rebuilds an ArchiveValue graph by following UIDs from the root of a keyed archive. Both public
 * entry points lead to unarchive(), XML and trees being turned into the binary form first, so
 * there is one reader. For an entry with a class, decodeReference() makes it the current object
 * and runs the class's factory, whose decode calls come back to decodeReference() for nested
 * objects. Failure travels through error_ and not through return values: what the decoders return
 * after an error has no meaning, and unarchive() discards it.
 */
#include "archive/KeyedUnarchiver.h"

#include "archive/PropertyList.h"

namespace {

constexpr std::uint32_t kNotDecoded = 0;
constexpr std::uint32_t kDecoding = 1;
// Counted in UTF-16 units: a text of 64 is read again at each mention, one of 65 is kept.
constexpr qsizetype kShortText = 64;

// Has to match the escaping in KeyedArchiver. A factory that asks for "$class" looks up "$$class"
// and so never sees the archive's own entry.
QString escapedKey(const QString& key) {
  return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key;
}

bool isText(const BinaryPropertyList::Object& o) {
  return o.kind == BinaryPropertyList::Kind::Ascii || o.kind == BinaryPropertyList::Kind::Utf16;
}

}  // namespace

// The list is held by reference and must outlive the unarchiver. The slot table has one entry per
// element of $objects, so a UID checked against the count can index both.
KeyedUnarchiver::KeyedUnarchiver(const BinaryPropertyList& list,
                                 const BinaryPropertyList::Object& objects)
    : list_(list), objects_(objects), slots_(objects.count, kNotDecoded) {}

// The first six bytes choose the path. The size is tested here for the binary form only, because
// PropertyList::fromData() tests it for the other.
std::optional<ArchiveValue> KeyedUnarchiver::unarchiveObjectWithData(const QByteArray& data,
                                                                     QString* error) {
  auto failed = [&](const QString& why) -> std::optional<ArchiveValue> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!data.startsWith("bplist")) {
    QString why;
    const std::optional<PropertyListNode> plist = PropertyList::fromData(data, &why);
    if (!plist) return failed(why);
    return unarchiveObjectWithPropertyList(*plist, error);
  }
  if (data.size() > PropertyList::kMaxInputBytes)
    return failed(QStringLiteral("property list larger than 64 MiB"));
  QString why;
  const std::optional<BinaryPropertyList> list = BinaryPropertyList::open(data, &why);
  if (!list) return failed(why);
  return unarchive(*list, error);
}

std::optional<ArchiveValue> KeyedUnarchiver::unarchiveObjectWithPropertyList(
    const PropertyListNode& archive, QString* error) {
  // Writing the tree out as binary puts it through the same checks in open() as a file, including
  // a tree that was built in memory.
  const QByteArray bytes = PropertyList::toBinary(archive);
  QString why;
  const std::optional<BinaryPropertyList> list = BinaryPropertyList::open(bytes, &why);
  if (!list) {
    if (error) *error = why;
    return std::nullopt;
  }
  return unarchive(*list, error);
}

// Checks the envelope from the outside in (archiver name, version, $objects, root) and reports the
// first thing that does not fit. `error` may be null.
std::optional<ArchiveValue> KeyedUnarchiver::unarchive(const BinaryPropertyList& list,
                                                       QString* error) {
  using K = BinaryPropertyList::Kind;
  auto failed = [&](const QString& why) -> std::optional<ArchiveValue> {
    if (error) *error = why;
    return std::nullopt;
  };
  const BinaryPropertyList::Object archive = list.object(list.top());
  auto value = [&](const BinaryPropertyList::Object& dictionary, const QString& key) {
    const std::optional<Index> at = list.find(dictionary, key);
    return at ? std::optional(list.object(*at)) : std::nullopt;
  };
  const auto archiver = value(archive, QStringLiteral("$archiver"));
  if (!archiver || !list.stringEquals(*archiver, QStringLiteral("NSKeyedArchiver")))
    return failed(QStringLiteral("not a keyed archive"));
  const auto version = value(archive, QStringLiteral("$version"));
  // The kind is tested before the number is read, and only the version that
  // KeyedArchiver::finish() writes is accepted.
  if (!version || version->kind != K::Integer || list.integer(*version) != 100000)
    return failed(QStringLiteral("unknown keyed archive version"));
  const auto objects = value(archive, QStringLiteral("$objects"));
  // The count of this array is the limit for each UID later on, so it has to be an array with at
  // least the null entry.
  if (!objects || objects->kind != K::Array || objects->count == 0)
    return failed(QStringLiteral("keyed archive without objects"));
  const auto top = value(archive, QStringLiteral("$top"));
  std::optional<BinaryPropertyList::Object> root;
  if (top) root = value(*top, QStringLiteral("root"));
  // Archives written with unkeyed top-level calls name the root "$0".
  if (!root && top) root = value(*top, QStringLiteral("$0"));
  if (!root || root->kind != K::Uid)
    return failed(QStringLiteral("keyed archive without a root object"));
  KeyedUnarchiver unarchiver(list, *objects);
  ArchiveValue result = unarchiver.decodeReference(list.integer(*root));
  // A failed read gives no partial graph, even if the root itself came back.
  if (unarchiver.failed()) return failed(unarchiver.error_);
  return result;
}

void KeyedUnarchiver::failWithError(const QString& error) {
  // Later errors are often consequences of the first. An empty text would not count as a failure,
  // since failed() tests for text.
  if (error_.isEmpty()) error_ = error;
}

std::optional<KeyedUnarchiver::Index> KeyedUnarchiver::currentValue(const QString& key) const {
  // Outside a factory there is no current object and every key reads as missing.
  if (!current_) return std::nullopt;
  return list_.find(*current_, escapedKey(key), &hint_);
}

bool KeyedUnarchiver::containsValueForKey(const QString& key) const {
  return currentValue(key).has_value();
}

// A missing key gives null without an error, the same as a stored null; containsValueForKey()
// tells them apart.
ArchiveValue KeyedUnarchiver::decodeObjectForKey(const QString& key) {
  const std::optional<Index> at = currentValue(key);
  return at ? decodeElement(*at) : ArchiveValue();
}

std::vector<ArchiveValue> KeyedUnarchiver::decodeArrayOfObjectsForKey(const QString& key) {
  std::vector<ArchiveValue> out;
  const std::optional<Index> at = currentValue(key);
  if (!at) return out;
  const BinaryPropertyList::Object list = list_.object(*at);
  if (list.kind != BinaryPropertyList::Kind::Array) {
    failWithError(QStringLiteral("value for key (%1) is not a list").arg(key));
    return out;
  }
  out.reserve(list.count);
  for (std::uint64_t k = 0; k < list.count; ++k) {
    out.push_back(decodeElement(list_.ref(list, k)));
    // The list is incomplete from here on, but the failure already dooms the whole read.
    if (failed()) break;
  }
  return out;
}

bool KeyedUnarchiver::decodeBoolForKey(const QString& key) {
  return decodeObjectForKey(key).boolValue();
}

std::int64_t KeyedUnarchiver::decodeIntegerForKey(const QString& key) {
  return decodeObjectForKey(key).integerValue();
}

double KeyedUnarchiver::decodeDoubleForKey(const QString& key) {
  return decodeObjectForKey(key).doubleValue();
}

// A UID leads into $objects; anything else is the value itself, read in place at the present
// nesting.
ArchiveValue KeyedUnarchiver::decodeElement(Index index) {
  const BinaryPropertyList::Object o = list_.object(index);
  if (o.kind == BinaryPropertyList::Kind::Uid) return decodeReference(list_.integer(o));
  return plainValue(index, depth_);
}

ArchiveValue KeyedUnarchiver::plainValue(Index index, int depth) {
  using K = BinaryPropertyList::Kind;
  // The count starts from the object nesting and grows by one per plain container: 200 passes, 201
  // fails.
  if (depth > kMaxDepth) {
    failWithError(QStringLiteral("nesting too deep"));
    return {};
  }
  const BinaryPropertyList::Object o = list_.object(index);
  switch (o.kind) {
    case K::Bool:
      return ArchiveValue::boolean(list_.boolean(o));
    case K::Integer:
      // Undoes the wrap of encodeInteger(): 18446744073709551615 reads as -1.
      return ArchiveValue::integer(static_cast<std::int64_t>(list_.integer(o)));
    case K::Real:
    // A date becomes a bare number; that it was a date is lost.
    case K::Date:
      return ArchiveValue::real(list_.real(o));
    case K::Ascii:
    case K::Utf16:
      return ArchiveValue::string(list_.string(o));
    case K::Data:
      return ArchiveValue::data(list_.data(o));
    case K::Uid:
      return decodeReference(list_.integer(o));
    case K::Array:
    case K::Dictionary:
      break;
  }
  // A container that is not an object. Each is converted once, however often the list
  // refers to it, so shared parts cost nothing more.
  if (auto it = plainContainers_.find(index); it != plainContainers_.end()) return it->second;
  ArchiveValue result;
  if (o.kind == K::Array) {
    ArchiveValue::Array elements;
    elements.reserve(o.count);
    for (std::uint64_t k = 0; k < o.count; ++k) {
      elements.push_back(plainValue(list_.ref(o, k), depth + 1));
      // Leaves before the emplace below, so a half-built container is never remembered.
      if (failed()) return {};
    }
    result = ArchiveValue::array(std::move(elements), false);
  } else {
    ArchiveValue::Dictionary entries;
    entries.reserve(o.count);
    for (std::uint64_t k = 0; k < o.count; ++k) {
      // The references hold all keys first, then all values. With 3 entries, key 1 is reference 1
      // and its value reference 4.
      entries.emplace_back(ArchiveValue::string(list_.string(list_.object(list_.ref(o, k)))),
                           plainValue(list_.ref(o, o.count + k), depth + 1));
      if (failed()) return {};
    }
    result = ArchiveValue::dictionary(std::move(entries), false);
  }
  plainContainers_.emplace(index, result);
  return result;
}

// Null means the read has failed. The pointer stays good while the factory decodes objects of
// further classes, because inserting into an unordered_map does not move its elements.
const ArchiveClassRegistry::Factory* KeyedUnarchiver::factoryFor(std::uint64_t classUid) {
  if (auto it = factories_.find(classUid); it != factories_.end()) return &it->second;
  std::optional<BinaryPropertyList::Object> name;
  if (classUid < objects_.count) {
    const std::optional<Index> at =
        list_.find(list_.object(list_.ref(objects_, classUid)), QStringLiteral("$classname"));
    if (at) name = list_.object(*at);
  }
  if (!name || !isText(*name)) {
    failWithError(QStringLiteral("object %1 has no class description").arg(classUid));
    return nullptr;
  }
  const QString className = list_.string(*name);
  ArchiveClassRegistry::Factory factory = ArchiveClassRegistry::shared().factory(className);
  // An empty factory means that the class is not registered, which fails the whole read instead of
  // skipping the object.
  if (!factory) {
    failWithError(QStringLiteral("cannot decode object of class (%1)").arg(className));
    return nullptr;
  }
  return &factories_.emplace(classUid, std::move(factory)).first->second;
}

// Gives the value kept for a UID or decodes it now. Once an error is set it returns at once, so
// the recursion unwinds without further work.
ArchiveValue KeyedUnarchiver::decodeReference(std::uint64_t uid) {
  if (failed() || uid == 0) return {};
  if (uid >= objects_.count) {
    failWithError(QStringLiteral("object reference %1 out of range").arg(uid));
    return {};
  }
  const std::uint32_t slot = slots_[uid];
  // Slot 5 stands for values_[3]; 0 and 1 are the two states without a value.
  if (slot > kDecoding) return values_[slot - 2];
  // Still being decoded further up the call stack: the object contains itself, directly or through
  // others.
  if (slot == kDecoding) {
    failWithError(QStringLiteral("object %1 refers to itself").arg(uid));
    return {};
  }
  if (depth_ >= kMaxDepth) {
    failWithError(QStringLiteral("nesting too deep"));
    return {};
  }
  const Index index = list_.ref(objects_, uid);
  const BinaryPropertyList::Object node = list_.object(index);
  // "$class" is the last key in the platform's layout: look there first.
  std::uint64_t classHint = node.count ? node.count - 1 : 0;
  static const QString kClassKey = QStringLiteral("$class");
  const std::optional<Index> classAt = node.kind == BinaryPropertyList::Kind::Dictionary
                                           ? list_.find(node, kClassKey, &classHint)
                                           : std::nullopt;
  const std::optional<BinaryPropertyList::Object> classRef =
      classAt ? std::optional(list_.object(*classAt)) : std::nullopt;
  ArchiveValue result;
  // Marked before its contents are read; otherwise a cycle would go unnoticed until the depth
  // limit.
  slots_[uid] = kDecoding;
  ++depth_;
  if (!classRef || classRef->kind != BinaryPropertyList::Kind::Uid) {
    // A plain value. Only UID 0 means nil: a string "$null" elsewhere is the user's text
    // (a state may well be named so), and archivers always write nil as UID 0.
    result = plainValue(index, depth_);
  } else if (const ArchiveClassRegistry::Factory* factory = factoryFor(list_.integer(*classRef))) {
    // Nested factories replace the current object and its hint. Without putting both back, the
    // outer factory would read its remaining keys from the nested object.
    const std::optional<BinaryPropertyList::Object> outer = current_;
    const std::uint64_t outerHint = hint_;
    current_ = node;
    hint_ = 0;
    result = (*factory)(*this);
    current_ = outer;
    hint_ = outerHint;
  }
  --depth_;
  // Cleared so that a value which is not kept can be read again without looking like a cycle.
  slots_[uid] = kNotDecoded;
  if (failed()) return {};
  // Objects are kept, so one met twice is the same value. Numbers and short text are as
  // cheap to read again as to keep, and reading them again is bounded by the file size.
  const bool cheap = result.isNumber() || result.isNull() ||
                     (result.type() == ArchiveValue::Type::String && !result.isMutable() &&
                      result.stringValue().size() <= kShortText);
  // A value with a class is kept even when it is a number or null, so after a success its factory
  // does not run again for that UID.
  if (!cheap || (classRef && classRef->kind == BinaryPropertyList::Kind::Uid)) {
    values_.push_back(result);
    // Taken after the push: the first value kept makes the size 1 and the slot 2, which leads back
    // to values_[0].
    slots_[uid] = static_cast<std::uint32_t>(values_.size() + 1);
  }
  return result;
}
