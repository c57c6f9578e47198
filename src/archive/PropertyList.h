#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "archive/PropertyListNode.h"

// Reading and writing property lists. Input is untrusted: it is checked and bounded (size,
// object count, expanded size, nesting depth) before the parser sees it, so a damaged or
// hostile file fails cleanly instead of crashing, hanging or taking unbounded memory.
class PropertyList {
 public:
  static constexpr qsizetype kMaxInputBytes = 64 * 1024 * 1024;
  static constexpr int kMaxDepth = 256;

  // The binary form ("bplist00").
  static QByteArray toBinary(const PropertyListNode& root);
  // The XML form, with UIDs as one-key CF$UID dictionaries.
  static QByteArray toXml(const PropertyListNode& root);
  // Binary or XML by the header; one-key CF$UID dictionaries of XML become UIDs.
  static std::optional<PropertyListNode> fromData(const QByteArray& data, QString* error);
};
