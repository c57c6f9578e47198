#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "archive/ArchiveValue.h"
#include "archive/BinaryPropertyListWriter.h"
#include "archive/PropertyListNode.h"

// Writes an object graph as the platform's keyed archiver does: a property list with
// $archiver, $version, $top {root} and $objects, where $objects[0] is "$null", the root
// is at index 1, each object takes the next index when first met (before its contents),
// a class description follows the contents of the first object of its class, and every
// reference is a UID. Strings, numbers and data are bare values; containers, mutable
// strings and data, boxed geometry and our own objects are dictionaries with a $class.
class KeyedArchiver {
 public:
  // The archive in the binary property-list form.
  static QByteArray archivedDataWithRootObject(const ArchiveValue& root);
  // The archive as a property-list tree (for writing in another form, and for tests): the
  // binary form read back.
  static PropertyListNode archiveWithRootObject(const ArchiveValue& root);

  // Inside encodeWithCoder: a UID reference to the value (UID 0 for null; the key stays).
  void encodeObject(const ArchiveValue& value, const QString& key);
  // Inside encodeWithCoder: a list of UID references (the containers' NS.keys/NS.objects).
  void encodeArrayOfObjects(const std::vector<ArchiveValue>& values, const QString& key);
  // Inside encodeWithCoder: scalars written inline in the object's dictionary.
  void encodeBool(bool value, const QString& key);
  void encodeInteger(std::int64_t value, const QString& key);
  void encodeDouble(double value, const QString& key);
  void encodeInlineString(const QString& value, const QString& key);
  void encodeInlineData(const QByteArray& value, const QString& key);

 private:
  using Ref = BinaryPropertyListWriter::Ref;
  KeyedArchiver();
  QByteArray finish(std::uint64_t rootRef);
  std::uint64_t reference(const ArchiveValue& value);
  std::uint64_t classReference(const QStringList& chain);
  void setInCurrent(const QString& key, Ref value);
  void encodeContainer(std::uint64_t index, const QStringList& chain, const ArchiveValue& value);
  Ref newEntry(Ref plistObject);
  Ref keyRef(const QString& key);

  // The property list is written as the archive grows: each $objects entry goes to the
  // writer once complete, and its reference waits here, by archive index, for $objects.
  BinaryPropertyListWriter writer_;
  std::vector<Ref> entries_;
  // The keys and values of the objects being encoded (innermost last), and the references
  // of the lists being collected; each encoding pops what it pushed.
  std::vector<Ref> openKeys_;
  std::vector<Ref> openValues_;
  std::vector<Ref> openLists_;
  std::optional<std::size_t> current_;  // where the innermost object's keys begin
  QHash<QString, std::uint64_t> classes_;
  // Keys and class names are mostly the same few literals: looked up by where their text
  // is first (the strings are held, so the text cannot move or be reused).
  struct Known {
    QString text;
    std::uint64_t ref = 0;
  };
  std::array<Known, 64> knownKeys_;
  std::array<Known, 8> knownClasses_;
  std::optional<std::uint64_t> trueRef_;
  std::optional<std::uint64_t> falseRef_;
  std::unordered_map<const void*, std::uint64_t> sharedObjects_;  // our objects, by identity
};
