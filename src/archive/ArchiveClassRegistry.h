#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <mutex>

#include "archive/ArchiveValue.h"

class KeyedUnarchiver;

// The classes the keyed unarchiver can make, by the class name in the archive: the
// platform's containers, strings, data, boxed values and null, and whatever the modules
// above register for their own archived classes. A factory reads the object's keys from the
// unarchiver and yields the value; it reports bad content through the unarchiver's failWithError.
class ArchiveClassRegistry {
 public:
  using Factory = std::function<ArchiveValue(KeyedUnarchiver&)>;

  static ArchiveClassRegistry& shared();

  void registerClass(const QString& className, const Factory& factory);
  // Null when the class is unknown.
  Factory factory(const QString& className) const;

 private:
  ArchiveClassRegistry();
  mutable std::mutex mutex_;
  QHash<QString, Factory> factories_;
};
