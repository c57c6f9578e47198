#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "archive/ArchiveValue.h"
#include "archive/PropertyListNode.h"

// Reads a keyed archive written by the platform's keyed archiver or by ours. Every
// reference is checked: a UID outside $objects, a cycle, an unknown class, a wrong type or
// too deep a nesting fails the whole read with an error text; nothing is trusted.
class KeyedUnarchiver {
 public:
  static constexpr int kMaxDepth = 200;

  // The root object, or nothing with `error` set. Accepts gzip-free bytes in the binary or
  // XML property-list form.
  static std::optional<ArchiveValue> unarchiveObjectWithData(const QByteArray& data,
                                                             QString* error);
  static std::optional<ArchiveValue> unarchiveObjectWithPropertyList(
      const PropertyListNode& archive, QString* error);

  // Inside a factory: the keys of the object being decoded.
  bool containsValueForKey(const QString& key) const;
  // The referenced object (null for UID 0 or a missing key). A plain value stored inline
  // instead of a reference is taken as it is.
  ArchiveValue decodeObjectForKey(const QString& key);
  // A list of references (the containers' NS.keys/NS.objects); empty when missing.
  std::vector<ArchiveValue> decodeArrayOfObjectsForKey(const QString& key);
  // Scalars, inline or referenced; any number type reads as any other; missing gives 0.
  bool decodeBoolForKey(const QString& key);
  std::int64_t decodeIntegerForKey(const QString& key);
  double decodeDoubleForKey(const QString& key);

  // Makes the whole read fail (the first error is kept).
  void failWithError(const QString& error);
  bool failed() const { return !error_.isEmpty(); }

 private:
  explicit KeyedUnarchiver(const std::vector<PropertyListNode>& objects);
  const PropertyListNode* currentValue(const QString& key) const;
  ArchiveValue decodeReference(std::uint64_t uid);
  ArchiveValue decodeNode(const PropertyListNode& node);
  ArchiveValue plainValue(const PropertyListNode& node, int depth);

  const std::vector<PropertyListNode>& objects_;
  std::vector<std::optional<ArchiveValue>> cache_;
  std::vector<bool> decoding_;
  const PropertyListNode* current_ = nullptr;
  int depth_ = 0;
  QString error_;
};
