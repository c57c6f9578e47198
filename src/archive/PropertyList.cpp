/*
 * Converts property lists between bytes and a PropertyListNode tree, in the binary and the XML
 * form. The binary form goes through BinaryPropertyList and BinaryPropertyListWriter, the XML form
 * through libplist. fromData picks the path by the first bytes and applies the limits before a
 * tree is built: size for both forms, expanded cost for binary, tag nesting for XML. Each
 * direction is a recursive walk with one case per node type, so a new type needs a case in
 * fromBinary, write, fromPlist and toPlist alike. No state is kept between calls.
 */
#include "archive/PropertyList.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive/BinaryPropertyList.h"
#include "archive/BinaryPropertyListWriter.h"

namespace {

using Node = PropertyListNode;

// What a tree built from a binary list may cost: a shared object is copied once per
// reference, so the bound is on the expanded tree, not on the file.
constexpr std::uint64_t kMaxExpandedCost = 256ull * 1024 * 1024;

// The tree of a checked binary list (acyclic, nesting bounded: the recursion is too).
Node fromBinary(const BinaryPropertyList& list, BinaryPropertyList::Index index) {
  using K = BinaryPropertyList::Kind;
  const BinaryPropertyList::Object o = list.object(index);
  switch (o.kind) {
    case K::Bool:
      return Node::makeBool(list.boolean(o));
    case K::Integer:
      return Node::makeInteger(list.integer(o));
    case K::Real:
      return Node::makeReal(list.real(o));
    // The date's number goes into `real`, the field that write() hands to addDate and toPlist()
    // splits into seconds and microseconds.
    case K::Date: {
      Node n;
      n.type = Node::Type::Date;
      n.real = list.real(o);
      return n;
    }
    case K::Data:
      return Node::makeData(list.data(o));
    case K::Ascii:
    case K::Utf16:
      return Node::makeString(list.string(o));
    case K::Uid:
      return Node::makeUid(list.integer(o));
    case K::Array: {
      Node n = Node::makeArray();
      n.array.reserve(o.count);
      for (std::uint64_t k = 0; k < o.count; ++k)
        n.array.push_back(fromBinary(list, list.ref(o, k)));
      return n;
    }
    case K::Dictionary: {
      Node n = Node::makeDictionary();
      n.dictionary.reserve(o.count);
      // A dictionary's references are all its keys, then all its values in the same order: with a
      // count of 3, key 1 is reference 1 and its value is reference 4.
      for (std::uint64_t k = 0; k < o.count; ++k) {
        n.insert(list.string(list.object(list.ref(o, k))),
                 fromBinary(list, list.ref(o, o.count + k)));
      }
      return n;
    }
  }
  return {};
}

// Adds a node to the writer, children first, because addArray and addDictionary take the
// references that adding the children returned.
BinaryPropertyListWriter::Ref write(BinaryPropertyListWriter& w, const Node& n) {
  switch (n.type) {
    case Node::Type::Bool:
      return w.addBool(n.boolean);
    case Node::Type::Integer:
      return w.addInteger(n.integer);
    case Node::Type::Real:
      return w.addReal(n.real);
    case Node::Type::String:
      return w.addString(n.string);
    case Node::Type::Data:
      return w.addData(n.data);
    case Node::Type::Date:
      return w.addDate(n.real);
    case Node::Type::Uid:
      return w.addUid(n.integer);
    case Node::Type::Array: {
      std::vector<BinaryPropertyListWriter::Ref> refs;
      refs.reserve(n.array.size());
      for (const Node& c : n.array) refs.push_back(write(w, c));
      return w.addArray(refs);
    }
    case Node::Type::Dictionary: {
      std::vector<BinaryPropertyListWriter::Ref> keys, values;
      keys.reserve(n.dictionary.size());
      values.reserve(n.dictionary.size());
      // Two passes put all keys into the writer ahead of the values; both walk the dictionary in
      // the same order, so keys[i] still belongs to values[i].
      for (const auto& [k, v] : n.dictionary) keys.push_back(w.addString(k));
      for (const auto& [k, v] : n.dictionary) values.push_back(write(w, v));
      return w.addDictionary(keys, values);
    }
  }
  // A type without a case must still yield a reference, since the caller stores it in its list;
  // false fills the place.
  return w.addBool(false);
}

// Nesting depth of an XML property list, counted on its array and dict tags; enough to
// keep a deep document away from the parser, which frees its tree recursively.
bool xmlDepthWithin(const QByteArray& xml, int limit) {
  int depth = 0;
  const char* p = xml.constData();
  const char* end = p + xml.size();
  // Compares the remaining length first, so a tag cut off at the end of the input is not read past
  // it.
  auto startsWith = [&](const char* at, const char* word) {
    const std::size_t len = std::strlen(word);
    return static_cast<std::size_t>(end - at) >= len && std::memcmp(at, word, len) == 0;
  };
  for (; p < end; ++p) {
    if (*p != '<') continue;
    const char* q = p + 1;
    const bool closing = q < end && *q == '/';
    if (closing) ++q;
    std::size_t len = 0;
    if (startsWith(q, "array"))
      len = 5;
    else if (startsWith(q, "dict"))
      len = 4;
    if (len == 0) continue;
    q += len;
    // A letter right after the word means a longer tag name, such as <arrays>, which does not
    // count; '>', a space or '/' ends the name.
    if (q < end && ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) continue;
    const char* close =
        static_cast<const char*>(std::memchr(q, '>', static_cast<std::size_t>(end - q)));
    // <array/> opens and closes at once, so it must not raise the depth. For a plain <array>,
    // `close` equals `q` and there is nothing between them to look at.
    const bool selfClosing = close && close > q && close[-1] == '/';
    // With a limit of 256, the 256th open container still passes and the 257th stops the scan.
    if (closing) {
      --depth;
    } else if (!selfClosing && ++depth > limit) {
      return false;
    }
  }
  return true;
}

// plist_free releases a node with everything below it, so only a root may be held this way; the
// items that iterators hand out belong to their container.
struct PlistFree {
  void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Takes over a malloc'ed C string: copies it, then frees it. A null pointer gives a null QString.
QString takeString(char* s) {
  QString out = s ? QString::fromUtf8(s) : QString();
  std::free(s);
  return out;
}

// The tree of a parsed XML list; one-key CF$UID dictionaries become UIDs.
bool fromPlist(plist_t p, int depth, Node* out) {
  // The root is depth 1 and scalars count as a level too, so a string inside 256 nested arrays is
  // at depth 257 and fails here although the tag scan let it pass.
  if (!p || depth > PropertyList::kMaxDepth) return false;
  switch (plist_get_node_type(p)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(p, &b);
      *out = Node::makeBool(b != 0);
      return true;
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(p, &v);
      *out = Node::makeInteger(v);
      return true;
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(p, &v);
      *out = Node::makeReal(v);
      return true;
    }
    case PLIST_STRING: {
      // Not plist_get_string_val: it asserts on text that holds a NUL.
      uint64_t len = 0;
      const char* s = plist_get_string_ptr(p, &len);
      *out = Node::makeString(QString::fromUtf8(s, s ? static_cast<qsizetype>(len) : 0));
      return true;
    }
    case PLIST_DATA: {
      uint64_t len = 0;
      // The pointer is into the libplist node; the QByteArray copies the bytes, so the result
      // outlives the parsed tree.
      const char* s = plist_get_data_ptr(p, &len);
      *out = Node::makeData(QByteArray(s, s ? static_cast<qsizetype>(len) : 0));
      return true;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(p, &sec, &usec);
      Node n;
      n.type = Node::Type::Date;
      // Seconds and microseconds become one number: 10 and 500000 give 10.5, which toPlist()
      // splits back into the same pair.
      n.real = sec + usec / 1e6;
      *out = n;
      return true;
    }
    case PLIST_UID: {
      uint64_t v = 0;
      plist_get_uid_val(p, &v);
      *out = Node::makeUid(v);
      return true;
    }
    case PLIST_ARRAY: {
      Node n = Node::makeArray();
      n.array.reserve(plist_array_get_size(p));
      // The iterator, not plist_array_get_item, which walks the list from its start.
      plist_array_iter it = nullptr;
      plist_array_new_iter(p, &it);
      if (!it) return false;
      for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(p, it, &item);
        // A null item marks the end of the array. The iterator is malloc'ed, so each way out of
        // the loop has to free it.
        if (!item) break;
        Node child;
        if (!fromPlist(item, depth + 1, &child)) {
          std::free(it);
          return false;
        }
        n.array.push_back(std::move(child));
      }
      std::free(it);
      *out = std::move(n);
      return true;
    }
    case PLIST_DICT: {
      // Values are converted before the dictionary is judged, so the UID test below sees finished
      // nodes: a lone CF$UID with the integer 5 becomes UID 5, while a second key or a string
      // value leaves a dictionary.
      Node n = Node::makeDictionary();
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(p, &it);
      if (!it) return false;
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(p, it, &key, &value);
        // A null value marks the end; the key is freed here because takeString() has not taken it
        // over.
        if (!value) {
          std::free(key);
          break;
        }
        Node child;
        // Frees the key before the recursion, which leaves only the iterator to release if the
        // child fails.
        const QString k = takeString(key);
        if (!fromPlist(value, depth + 1, &child)) {
          std::free(it);
          return false;
        }
        n.insert(k, std::move(child));
      }
      std::free(it);
      // The XML form of a UID.
      if (n.dictionary.size() == 1 && n.dictionary[0].key == QLatin1String("CF$UID") &&
          n.dictionary[0].value.type == Node::Type::Integer) {
        *out = Node::makeUid(n.dictionary[0].value.integer);
        return true;
      }
      *out = std::move(n);
      return true;
    }
    // One node of any other type fails the whole conversion, not just that entry.
    default:
      return false;
  }
}

// The libplist tree of a node, for the XML form.
plist_t toPlist(const Node& n) {
  switch (n.type) {
    case Node::Type::Bool:
      return plist_new_bool(n.boolean ? 1 : 0);
    case Node::Type::Integer:
      return plist_new_uint(n.integer);
    case Node::Type::Real:
      return plist_new_real(n.real);
    case Node::Type::String:
      return plist_new_string(n.string.toUtf8().constData());
    case Node::Type::Data:
      return plist_new_data(n.data.constData(), static_cast<uint64_t>(n.data.size()));
    case Node::Type::Date: {
      const auto sec = static_cast<int32_t>(n.real);
      return plist_new_date(sec, static_cast<int32_t>((n.real - sec) * 1e6));
    }
    case Node::Type::Uid:
      return plist_new_uid(n.integer);
    case Node::Type::Array: {
      plist_t a = plist_new_array();
      // Appending hands the child to the array, so freeing the root later frees each node made
      // here.
      for (const Node& c : n.array) plist_array_append_item(a, toPlist(c));
      return a;
    }
    case Node::Type::Dictionary: {
      plist_t d = plist_new_dict();
      for (const auto& [k, v] : n.dictionary)
        plist_dict_set_item(d, k.toUtf8().constData(), toPlist(v));
      return d;
    }
  }
  return plist_new_dict();
}

}  // namespace

QByteArray PropertyList::toBinary(const PropertyListNode& root) {
  BinaryPropertyListWriter writer;
  // The root is added last, after everything it refers to, and its reference tells finish() where
  // the list starts.
  const BinaryPropertyListWriter::Ref top = write(writer, root);
  return writer.finish(top);
}

QByteArray PropertyList::toXml(const PropertyListNode& root) {
  PlistPtr p(toPlist(root));
  char* buf = nullptr;
  uint32_t len = 0;
  plist_to_xml(static_cast<plist_t>(p.get()), &buf, &len);
  // The constructor copies the text, so the buffer can be freed before returning.
  QByteArray out(buf, static_cast<qsizetype>(len));
  // The buffer is malloc'ed: libplist 2.2 frees it with plist_to_xml_free, 2.6 (Debian 13)
  // with plist_mem_free and has no plist_to_xml_free; free() is what both do.
  std::free(buf);
  return out;
}

std::optional<PropertyListNode> PropertyList::fromData(const QByteArray& data, QString* error) {
  auto failed = [&](const QString& why) -> std::optional<PropertyListNode> {
    if (error) *error = why;
    return std::nullopt;
  };
  // Comes first because it also keeps the size within the uint32_t that plist_from_xml takes
  // below.
  if (data.size() > kMaxInputBytes)
    return failed(QStringLiteral("property list larger than 64 MiB"));
  if (data.startsWith("bplist")) {
    QString why;
    std::uint64_t cost = 0;
    const std::optional<BinaryPropertyList> list = BinaryPropertyList::open(data, &why, &cost);
    if (!list) return failed(why);
    // The file's size does not bound the tree: ten nested arrays that each name the next one twice
    // are tiny on disk but expand to 1024 copies of the innermost content.
    if (cost > kMaxExpandedCost)
      return failed(QStringLiteral("property list too large when expanded"));
    return fromBinary(*list, list->top());
  }
  // Leading white space is allowed, as long as the opening tag starts within the first 256 bytes.
  const QByteArray head = data.left(256).trimmed();
  if (!head.startsWith("<?xml") && !head.startsWith("<plist") && !head.startsWith("<!DOCTYPE"))
    return failed(QStringLiteral("not a property list"));
  // Has to run before plist_from_xml: once a deep tree exists, freeing it is itself a deep
  // recursion.
  if (!xmlDepthWithin(data, kMaxDepth)) return failed(QStringLiteral("nesting too deep"));
  plist_t raw = nullptr;
  plist_from_xml(data.constData(), static_cast<uint32_t>(data.size()), &raw);
  PlistPtr owner(raw);
  if (!raw) return failed(QStringLiteral("the property list does not parse"));
  Node root;
  if (!fromPlist(raw, 1, &root)) return failed(QStringLiteral("unsupported property list content"));
  return root;
}
