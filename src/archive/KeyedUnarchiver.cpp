#include "archive/KeyedUnarchiver.h"

#include "archive/ArchiveClassRegistry.h"
#include "archive/PropertyList.h"

namespace {

QString escapedKey(const QString& key) {
  return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key;
}

}  // namespace

KeyedUnarchiver::KeyedUnarchiver(const std::vector<PropertyListNode>& objects)
    : objects_(objects), cache_(objects.size()), decoding_(objects.size(), false) {}

std::optional<ArchiveValue> KeyedUnarchiver::unarchiveObjectWithData(const QByteArray& data,
                                                                     QString* error) {
  QString why;
  const std::optional<PropertyListNode> plist = PropertyList::fromData(data, &why);
  if (!plist) {
    if (error) *error = why;
    return std::nullopt;
  }
  return unarchiveObjectWithPropertyList(*plist, error);
}

std::optional<ArchiveValue> KeyedUnarchiver::unarchiveObjectWithPropertyList(
    const PropertyListNode& archive, QString* error) {
  auto failed = [&](const QString& why) -> std::optional<ArchiveValue> {
    if (error) *error = why;
    return std::nullopt;
  };
  const PropertyListNode* archiver = archive.find("$archiver");
  if (!archiver || archiver->type != PropertyListNode::Type::String ||
      archiver->string != QLatin1String("NSKeyedArchiver"))
    return failed(QStringLiteral("not a keyed archive"));
  const PropertyListNode* version = archive.find("$version");
  if (!version || version->type != PropertyListNode::Type::Integer || version->integer != 100000)
    return failed(QStringLiteral("unknown keyed archive version"));
  const PropertyListNode* objects = archive.find("$objects");
  if (!objects || objects->type != PropertyListNode::Type::Array || objects->array.empty())
    return failed(QStringLiteral("keyed archive without objects"));
  const PropertyListNode* top = archive.find("$top");
  const PropertyListNode* root = top ? top->find("root") : nullptr;
  // Archives written with unkeyed top-level calls name the root "$0".
  if (!root && top) root = top->find("$0");
  if (!root || root->type != PropertyListNode::Type::Uid)
    return failed(QStringLiteral("keyed archive without a root object"));
  KeyedUnarchiver unarchiver(objects->array);
  ArchiveValue value = unarchiver.decodeReference(root->integer);
  if (unarchiver.failed()) return failed(unarchiver.error_);
  return value;
}

void KeyedUnarchiver::failWithError(const QString& error) {
  if (error_.isEmpty()) error_ = error;
}

const PropertyListNode* KeyedUnarchiver::currentValue(const QString& key) const {
  return current_ ? current_->find(escapedKey(key)) : nullptr;
}

bool KeyedUnarchiver::containsValueForKey(const QString& key) const {
  return currentValue(key) != nullptr;
}

ArchiveValue KeyedUnarchiver::decodeObjectForKey(const QString& key) {
  const PropertyListNode* node = currentValue(key);
  return node ? decodeNode(*node) : ArchiveValue();
}

std::vector<ArchiveValue> KeyedUnarchiver::decodeArrayOfObjectsForKey(const QString& key) {
  std::vector<ArchiveValue> out;
  const PropertyListNode* node = currentValue(key);
  if (!node) return out;
  if (node->type != PropertyListNode::Type::Array) {
    failWithError(QStringLiteral("value for key (%1) is not a list").arg(key));
    return out;
  }
  out.reserve(node->array.size());
  for (const PropertyListNode& element : node->array) {
    out.push_back(decodeNode(element));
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

ArchiveValue KeyedUnarchiver::decodeNode(const PropertyListNode& node) {
  if (node.type == PropertyListNode::Type::Uid) return decodeReference(node.integer);
  return plainValue(node, depth_);
}

ArchiveValue KeyedUnarchiver::plainValue(const PropertyListNode& node, int depth) {
  using N = PropertyListNode::Type;
  if (depth > kMaxDepth) {
    failWithError(QStringLiteral("nesting too deep"));
    return {};
  }
  switch (node.type) {
    case N::Bool:
      return ArchiveValue::boolean(node.boolean);
    case N::Integer:
      return ArchiveValue::integer(static_cast<std::int64_t>(node.integer));
    case N::Real:
      return ArchiveValue::real(node.real);
    case N::Date:
      return ArchiveValue::real(node.real);
    case N::String:
      return ArchiveValue::string(node.string);
    case N::Data:
      return ArchiveValue::data(node.data);
    case N::Uid:
      return decodeReference(node.integer);
    case N::Array: {
      ArchiveValue::Array elements;
      for (const PropertyListNode& e : node.array) {
        elements.push_back(plainValue(e, depth + 1));
        if (failed()) return {};
      }
      return ArchiveValue::array(std::move(elements), false);
    }
    case N::Dictionary: {
      ArchiveValue::Dictionary entries;
      for (const auto& [k, v] : node.dictionary) {
        entries.emplace_back(ArchiveValue::string(k), plainValue(v, depth + 1));
        if (failed()) return {};
      }
      return ArchiveValue::dictionary(std::move(entries), false);
    }
  }
  return {};
}

ArchiveValue KeyedUnarchiver::decodeReference(std::uint64_t uid) {
  if (failed() || uid == 0) return {};
  if (uid >= objects_.size()) {
    failWithError(QStringLiteral("object reference %1 out of range").arg(uid));
    return {};
  }
  if (cache_[uid]) return *cache_[uid];
  if (decoding_[uid]) {
    failWithError(QStringLiteral("object %1 refers to itself").arg(uid));
    return {};
  }
  if (depth_ >= kMaxDepth) {
    failWithError(QStringLiteral("nesting too deep"));
    return {};
  }
  const PropertyListNode& node = objects_[uid];
  const PropertyListNode* classRef = node.find("$class");
  ArchiveValue result;
  decoding_[uid] = true;
  ++depth_;
  if (!classRef || classRef->type != PropertyListNode::Type::Uid) {
    // A plain value. Only UID 0 means nil: a string "$null" elsewhere is the user's text
    // (a state may well be named so), and archivers always write nil as UID 0.
    result = plainValue(node, depth_);
  } else {
    const std::uint64_t c = classRef->integer;
    const PropertyListNode* name = c < objects_.size() ? objects_[c].find("$classname") : nullptr;
    if (!name || name->type != PropertyListNode::Type::String) {
      failWithError(QStringLiteral("object %1 has no class description").arg(uid));
    } else if (auto factory = ArchiveClassRegistry::shared().factory(name->string); !factory) {
      failWithError(QStringLiteral("cannot decode object of class (%1)").arg(name->string));
    } else {
      const PropertyListNode* outer = current_;
      current_ = &node;
      result = factory(*this);
      current_ = outer;
    }
  }
  --depth_;
  decoding_[uid] = false;
  if (failed()) return {};
  cache_[uid] = result;
  return result;
}
