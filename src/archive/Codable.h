#pragma once

#include <QStringList>

class KeyedArchiver;

// An object of one of our classes that the keyed archiver can write: its class chain
// (the class name first, then its superclasses, ending with "NSObject") and the keys it
// writes. Reading goes through the class registry, which maps a class name to a factory.
class Codable {
 public:
  virtual ~Codable() = default;
  virtual QStringList classChain() const = 0;
  virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};
