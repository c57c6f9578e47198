// Fuzz target for the binary property-list reader alone. A list that opens is walked
// object by object through every accessor; the tree built from it goes through the writer
// and must read back the same, and be written the same again.

#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/BinaryPropertyList.h"
#include "archive/PropertyList.h"

namespace {

using Kind = BinaryPropertyList::Kind;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "binary property list: %s\n", what);
  std::abort();
}

// Every reachable object once (the list is acyclic, but objects may be shared).
void walk(const BinaryPropertyList& list, BinaryPropertyList::Index index,
          std::vector<bool>& seen) {
  if (index >= seen.size()) seen.resize(index + 1);
  if (seen[index]) return;
  seen[index] = true;
  const BinaryPropertyList::Object o = list.object(index);
  switch (o.kind) {
    case Kind::Bool:
      (void)list.boolean(o);
      break;
    case Kind::Integer:
    case Kind::Uid:
      (void)list.integer(o);
      break;
    case Kind::Real:
    case Kind::Date:
      (void)list.real(o);
      break;
    case Kind::Data:
      if (list.data(o).size() != static_cast<qsizetype>(o.count)) broken("data size");
      break;
    case Kind::Ascii:
    case Kind::Utf16: {
      const QString text = list.string(o);
      if (!list.stringEquals(o, text)) broken("a string differs from itself");
      break;
    }
    case Kind::Array:
      for (std::uint64_t k = 0; k < o.count; ++k) walk(list, list.ref(o, k), seen);
      break;
    case Kind::Dictionary: {
      std::uint64_t hint = 0;
      for (std::uint64_t k = 0; k < o.count; ++k) {
        const BinaryPropertyList::Object key = list.object(list.ref(o, k));
        if (key.kind != Kind::Ascii && key.kind != Kind::Utf16) broken("a key is not text");
        const auto found = list.find(o, list.string(key), &hint);
        if (!found) broken("a key of the dictionary is not found in it");
        walk(list, *found, seen);
        walk(list, list.ref(o, o.count + k), seen);
      }
      break;
    }
  }
}

bool same(const PropertyListNode& a, const PropertyListNode& b) {
  using T = PropertyListNode::Type;
  if (a.type != b.type) return false;
  switch (a.type) {
    case T::Bool:
      return a.boolean == b.boolean;
    case T::Integer:
    case T::Uid:
      return a.integer == b.integer;
    case T::Real:
    case T::Date:
      return std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
    case T::String:
      return a.string == b.string;
    case T::Data:
      return a.data == b.data;
    case T::Array:
      if (a.array.size() != b.array.size()) return false;
      for (std::size_t i = 0; i < a.array.size(); ++i) {
        if (!same(a.array[i], b.array[i])) return false;
      }
      return true;
    case T::Dictionary:
      if (a.dictionary.size() != b.dictionary.size()) return false;
      for (std::size_t i = 0; i < a.dictionary.size(); ++i) {
        if (a.dictionary[i].key != b.dictionary[i].key ||
            !same(a.dictionary[i].value, b.dictionary[i].value))
          return false;
      }
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes in place: a read past the input's end is a read past the buffer.
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QString error;
  std::uint64_t cost = 0;
  const std::optional<BinaryPropertyList> list = BinaryPropertyList::open(bytes, &error, &cost);
  if (!list) return 0;
  std::vector<bool> seen;
  walk(*list, list->top(), seen);

  const std::optional<PropertyListNode> tree = PropertyList::fromData(bytes, &error);
  if (!tree) {
    if (!error.contains(QLatin1String("too large"))) broken("opens, but gives no tree");
    return 0;
  }
  // The round trip is checked on trees of a size that keeps the fuzzer fast.
  if (cost > 4 * 1024 * 1024) return 0;
  const QByteArray written = PropertyList::toBinary(*tree);
  const std::optional<PropertyListNode> back = PropertyList::fromData(written, &error);
  if (!back) broken("what the writer wrote does not read");
  if (!same(*tree, *back)) broken("the tree read back differs");
  if (PropertyList::toBinary(*back) != written) broken("the tree is written differently again");
  return 0;
}
