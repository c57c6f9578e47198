#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "archive/ArchiveClassRegistry.h"
#include "archive/ArchiveValue.h"
#include "archive/BinaryPropertyList.h"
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
  using Index = BinaryPropertyList::Index;
  static std::optional<ArchiveValue> unarchive(const BinaryPropertyList& list, QString* error);
  KeyedUnarchiver(const BinaryPropertyList& list, const BinaryPropertyList::Object& objects);
  std::optional<Index> currentValue(const QString& key) const;
  const ArchiveClassRegistry::Factory* factoryFor(std::uint64_t classUid);
  ArchiveValue decodeReference(std::uint64_t uid);
  ArchiveValue decodeElement(Index index);
  ArchiveValue plainValue(Index index, int depth);

  // The archive is read in place from the checked property list; the only tree made is
  // the values themselves.
  const BinaryPropertyList& list_;
  BinaryPropertyList::Object objects_;  // $objects
  // Per UID: not decoded, being decoded, or 2 + the position of its value in values_.
  std::vector<std::uint32_t> slots_;
  std::vector<ArchiveValue> values_;
  std::unordered_map<Index, ArchiveValue> plainContainers_;  // by property-list index
  std::unordered_map<std::uint64_t, ArchiveClassRegistry::Factory> factories_;  // by class UID
  std::optional<BinaryPropertyList::Object> current_;  // the object whose keys are read
  mutable std::uint64_t hint_ = 0;  // where the next key of the current object is looked for
  int depth_ = 0;
  QString error_;
};
