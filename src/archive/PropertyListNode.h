/*
 * Holds a property list in memory as a tree of nodes, each tagged by `type`, which tells readers
 * which value field counts. The make functions set the tag and, for scalars, the matching field;
 * containers start empty and are filled afterwards. Children are held by value, so copying a node
 * copies its whole subtree.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

// One node of a property list, with the keyed archive's UID as a type of its own.
// Integers keep their 64 bits; readers decide whether they are signed.
struct PropertyListNode {
  // Declared ahead because an Entry holds a node by value and a node holds a vector of entries.
  // The functions that touch `dictionary` are defined below Entry, where its size is known.
  struct Entry;
  // Date has no make function: set `type` and `real` directly.
  enum class Type { Bool, Integer, Real, String, Data, Date, Array, Dictionary, Uid };

  Type type = Type::String;
  bool boolean = false;
  std::uint64_t integer = 0;  // Integer bits, or the UID
  double real = 0;            // Real, or Date (seconds since 2001-01-01)
  QString string;
  QByteArray data;
  std::vector<PropertyListNode> array;
  std::vector<Entry> dictionary;  // in order

  static PropertyListNode makeBool(bool v);
  static PropertyListNode makeInteger(std::uint64_t bits);
  static PropertyListNode makeReal(double v);
  static PropertyListNode makeString(const QString& v);
  static PropertyListNode makeData(const QByteArray& v);
  static PropertyListNode makeUid(std::uint64_t v);
  static PropertyListNode makeArray();
  static PropertyListNode makeDictionary();

  // Dictionary lookup; nullptr when absent or not a dictionary.
  const PropertyListNode* find(const QString& key) const;
  // Appends without looking for the key or checking the type. After inserting "a" twice, find("a")
  // gives the first value.
  void insert(const QString& key, PropertyListNode value);
};

struct PropertyListNode::Entry {
  QString key;
  PropertyListNode value;
};

inline PropertyListNode PropertyListNode::makeBool(bool v) {
  PropertyListNode n;
  n.type = Type::Bool;
  n.boolean = v;
  return n;
}

inline PropertyListNode PropertyListNode::makeInteger(std::uint64_t bits) {
  PropertyListNode n;
  n.type = Type::Integer;
  n.integer = bits;
  return n;
}

inline PropertyListNode PropertyListNode::makeReal(double v) {
  PropertyListNode n;
  n.type = Type::Real;
  n.real = v;
  return n;
}

inline PropertyListNode PropertyListNode::makeString(const QString& v) {
  PropertyListNode n;
  n.type = Type::String;
  n.string = v;
  return n;
}

inline PropertyListNode PropertyListNode::makeData(const QByteArray& v) {
  PropertyListNode n;
  n.type = Type::Data;
  n.data = v;
  return n;
}

inline PropertyListNode PropertyListNode::makeUid(std::uint64_t v) {
  PropertyListNode n;
  n.type = Type::Uid;
  n.integer = v;
  return n;
}

inline PropertyListNode PropertyListNode::makeArray() {
  PropertyListNode n;
  n.type = Type::Array;
  return n;
}

inline PropertyListNode PropertyListNode::makeDictionary() {
  PropertyListNode n;
  n.type = Type::Dictionary;
  return n;
}

// Linear search. The pointer refers into the vector, so a later insert() on this node may
// invalidate it.
inline const PropertyListNode* PropertyListNode::find(const QString& key) const {
  if (type != Type::Dictionary) return nullptr;
  for (const Entry& e : dictionary) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

inline void PropertyListNode::insert(const QString& key, PropertyListNode value) {
  dictionary.push_back(Entry{key, std::move(value)});
}
