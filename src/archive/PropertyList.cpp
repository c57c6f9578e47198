#include "archive/PropertyList.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

using Node = PropertyListNode;

// What libplist may spend on the tree it builds from a binary list: it copies a shared
// object once per reference, so the bound is on the expanded tree, not on the file.
constexpr std::uint64_t kMaxExpandedCost = 256ull * 1024 * 1024;
constexpr std::uint64_t kNodeCost = 64;

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Checks a binary property list as a whole before libplist parses it: header, trailer,
// offset table, the extent and references of every object reachable from the top, and
// the depth and expanded size of the tree. Cycles are refused.
class BinaryCheck {
 public:
  explicit BinaryCheck(const QByteArray& bytes)
      : d_(reinterpret_cast<const unsigned char*>(bytes.constData())),
        n_(static_cast<std::uint64_t>(bytes.size())) {}

  bool run(QString* error) {
    if (!checkTrailer() || !visit(top_, 1, nullptr)) {
      if (error) *error = error_;
      return false;
    }
    return true;
  }

 private:
  struct Info {
    int kind = 0;  // marker high nibble
    std::uint64_t count = 0;
    std::uint64_t refsAt = 0;   // what follows the marker and count: references or text
    std::uint64_t payload = 0;  // bytes the parsed node holds
  };

  bool fail(const QString& why) {
    error_ = why;
    return false;
  }

  std::uint64_t readBigEndian(std::uint64_t pos, int width) const {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | d_[pos + static_cast<std::uint64_t>(i)];
    return v;
  }

  // libplist writes 3-byte offsets and references into big lists; any width up to 8 reads.
  static bool validWidth(int w) { return w >= 1 && w <= 8; }

  bool checkTrailer() {
    if (n_ < 8 + 1 + 32) return fail(QStringLiteral("binary property list too short"));
    if (std::memcmp(d_, "bplist00", 8) != 0)
      return fail(QStringLiteral("not a binary property list"));
    const std::uint64_t t = n_ - 32;
    offsetSize_ = d_[t + 6];
    refSize_ = d_[t + 7];
    numObjects_ = readBigEndian(t + 8, 8);
    top_ = readBigEndian(t + 16, 8);
    tableAt_ = readBigEndian(t + 24, 8);
    if (!validWidth(offsetSize_) || !validWidth(refSize_))
      return fail(QStringLiteral("bad offset or reference size in the trailer"));
    if (numObjects_ == 0 || top_ >= numObjects_)
      return fail(QStringLiteral("bad object count or top object in the trailer"));
    if (tableAt_ < 9 || tableAt_ > t) return fail(QStringLiteral("offset table outside the file"));
    if (numObjects_ > (t - tableAt_) / static_cast<std::uint64_t>(offsetSize_))
      return fail(QStringLiteral("offset table does not fit in the file"));
    if (refSize_ < 8 && numObjects_ > (std::uint64_t{1} << (8 * refSize_)))
      return fail(QStringLiteral("more objects than references can name"));
    // Every object takes at least its marker byte.
    if (numObjects_ > tableAt_ - 8)
      return fail(QStringLiteral("more objects than the object table holds"));
    for (std::uint64_t i = 0; i < numObjects_; ++i) {
      const std::uint64_t at = offset(i);
      if (at < 8 || at >= tableAt_)
        return fail(QStringLiteral("object offset outside the object table"));
    }
    return true;
  }

  std::uint64_t offset(std::uint64_t index) const {
    return readBigEndian(tableAt_ + index * static_cast<std::uint64_t>(offsetSize_), offsetSize_);
  }

  // The extent of the object at `index`: its kind, element count and payload, all within
  // the object table.
  bool info(std::uint64_t index, Info* out) {
    std::uint64_t pos = offset(index);
    const std::uint64_t end = tableAt_;
    const unsigned marker = d_[pos];
    const unsigned high = marker >> 4;
    const unsigned low = marker & 0xF;
    Info i;
    i.kind = static_cast<int>(high);
    auto need = [&](std::uint64_t bytes) { return bytes <= end - pos; };
    ++pos;
    switch (high) {
      case 0x0:
        if (low != 0x8 && low != 0x9) return fail(QStringLiteral("unsupported simple object"));
        break;
      case 0x1:
        if (low > 4 || !need(std::uint64_t{1} << low)) return fail(QStringLiteral("bad integer"));
        break;
      case 0x2:
        if ((low != 2 && low != 3) || !need(std::uint64_t{1} << low))
          return fail(QStringLiteral("bad real"));
        break;
      case 0x3:
        if (low != 3 || !need(8)) return fail(QStringLiteral("bad date"));
        break;
      case 0x8:  // 1, 2, 3 or 4 bytes: UIDs are 32-bit
        if (low > 3 || !need(low + 1u)) return fail(QStringLiteral("bad UID"));
        break;
      case 0x4:
      case 0x5:
      case 0x6:
      case 0xA:
      case 0xD: {
        std::uint64_t count = low;
        if (low == 0xF) {
          if (!need(1)) return fail(QStringLiteral("bad count"));
          const unsigned cm = d_[pos];
          if ((cm >> 4) != 0x1 || (cm & 0xF) > 3 || !need(1 + (std::uint64_t{1} << (cm & 0xF))))
            return fail(QStringLiteral("bad count"));
          count = readBigEndian(pos + 1, 1 << (cm & 0xF));
          pos += 1 + (std::uint64_t{1} << (cm & 0xF));
        }
        std::uint64_t unit = 1;
        if (high == 0x6) unit = 2;
        if (high == 0xA) unit = static_cast<std::uint64_t>(refSize_);
        if (high == 0xD) unit = 2 * static_cast<std::uint64_t>(refSize_);
        if (count > (end - pos) / unit)
          return fail(QStringLiteral("object runs past the object table"));
        i.count = count;
        i.refsAt = pos;
        i.payload = high == 0x6 ? count * 3 : (high == 0xA || high == 0xD) ? count * 16 : count;
        break;
      }
      default:
        return fail(
            QStringLiteral("unsupported object type 0x%1").arg(marker, 2, 16, QLatin1Char('0')));
    }
    *out = i;
    return true;
  }

  bool keyWithoutNul(std::uint64_t index) {
    Info i;
    if (!info(index, &i)) return false;
    const unsigned char* text = d_ + i.refsAt;  // where the characters start
    const std::uint64_t width = i.kind == 0x6 ? 2 : 1;
    for (std::uint64_t k = 0; k < i.count; ++k) {
      if (text[k * width] == 0 && (width == 1 || text[k * width + 1] == 0))
        return fail(QStringLiteral("dictionary key with a NUL character"));
    }
    return true;
  }

  std::uint64_t ref(std::uint64_t at, std::uint64_t k) const {
    return readBigEndian(at + k * static_cast<std::uint64_t>(refSize_), refSize_);
  }

  // Depth-first over references, memoised per object; `depth` is the depth of this
  // object from the top. Only reachable objects are remembered, so what the check holds
  // grows with the tree it admits, not with the object count a trailer claims.
  bool visit(std::uint64_t index, int depth, std::uint64_t* costOut) {
    if (index >= numObjects_) return fail(QStringLiteral("object reference out of range"));
    if (const auto seen = memo_.find(index); seen != memo_.end()) {
      if (!seen->second.done) return fail(QStringLiteral("object references itself"));
      if (depth + seen->second.height - 1 > PropertyList::kMaxDepth)
        return fail(QStringLiteral("nesting too deep"));
      if (costOut) *costOut = seen->second.cost;
      return true;
    }
    if (depth > PropertyList::kMaxDepth) return fail(QStringLiteral("nesting too deep"));
    Info i;
    if (!info(index, &i)) return false;
    memo_[index] = Memo{};
    std::uint64_t cost = saturatingAdd(kNodeCost, i.payload);
    int height = 1;
    const std::uint64_t children = i.kind == 0xD ? 2 * i.count : i.kind == 0xA ? i.count : 0;
    for (std::uint64_t k = 0; k < children; ++k) {
      const std::uint64_t child = ref(i.refsAt, k);
      if (i.kind == 0xD && k < i.count) {
        if (child >= numObjects_) return fail(QStringLiteral("object reference out of range"));
        const unsigned km = d_[offset(child)] >> 4;
        if (km != 0x5 && km != 0x6) return fail(QStringLiteral("dictionary key is not a string"));
        // libplist asserts on a key that holds a NUL, so such a key never reaches it.
        if (!keyWithoutNul(child)) return false;
      }
      std::uint64_t childCost = 0;
      if (!visit(child, depth + 1, &childCost)) return false;
      cost = saturatingAdd(cost, childCost);
      height = std::max(height, memo_[child].height + 1);
      if (cost > kMaxExpandedCost)
        return fail(QStringLiteral("property list too large when expanded"));
    }
    memo_[index] = Memo{true, cost, height};
    if (costOut) *costOut = cost;
    return true;
  }

  const unsigned char* d_;
  std::uint64_t n_;
  int offsetSize_ = 0;
  int refSize_ = 0;
  std::uint64_t numObjects_ = 0;
  std::uint64_t top_ = 0;
  std::uint64_t tableAt_ = 0;
  struct Memo {
    bool done = false;  // false while the object's children are being visited
    std::uint64_t cost = 0;
    int height = 0;
  };
  std::unordered_map<std::uint64_t, Memo> memo_;
  QString error_;
};

// Nesting depth of an XML property list, counted on its array and dict tags; enough to
// keep a deep document away from the parser, which frees its tree recursively.
bool xmlDepthWithin(const QByteArray& xml, int limit) {
  int depth = 0;
  const char* p = xml.constData();
  const char* end = p + xml.size();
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
    if (q < end && ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) continue;
    const char* close =
        static_cast<const char*>(std::memchr(q, '>', static_cast<std::size_t>(end - q)));
    const bool selfClosing = close && close > q && close[-1] == '/';
    if (closing) {
      --depth;
    } else if (!selfClosing && ++depth > limit) {
      return false;
    }
  }
  return true;
}

struct PlistFree {
  void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

QString takeString(char* s) {
  QString out = s ? QString::fromUtf8(s) : QString();
  std::free(s);
  return out;
}

bool fromPlist(plist_t p, int depth, bool convertUidDicts, Node* out) {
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
      const char* s = plist_get_data_ptr(p, &len);
      *out = Node::makeData(QByteArray(s, s ? static_cast<qsizetype>(len) : 0));
      return true;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(p, &sec, &usec);
      Node n;
      n.type = Node::Type::Date;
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
        if (!item) break;
        Node child;
        if (!fromPlist(item, depth + 1, convertUidDicts, &child)) {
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
      Node n = Node::makeDictionary();
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(p, &it);
      if (!it) return false;
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(p, it, &key, &value);
        if (!value) {
          std::free(key);
          break;
        }
        Node child;
        const QString k = takeString(key);
        if (!fromPlist(value, depth + 1, convertUidDicts, &child)) {
          std::free(it);
          return false;
        }
        n.insert(k, std::move(child));
      }
      std::free(it);
      // The XML form of a UID.
      if (convertUidDicts && n.dictionary.size() == 1 &&
          n.dictionary[0].key == QLatin1String("CF$UID") &&
          n.dictionary[0].value.type == Node::Type::Integer) {
        *out = Node::makeUid(n.dictionary[0].value.integer);
        return true;
      }
      *out = std::move(n);
      return true;
    }
    default:
      return false;
  }
}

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
  PlistPtr p(toPlist(root));
  char* buf = nullptr;
  uint32_t len = 0;
  plist_to_bin(static_cast<plist_t>(p.get()), &buf, &len);
  QByteArray out(buf, static_cast<qsizetype>(len));
  if (buf) plist_to_bin_free(buf);
  return out;
}

QByteArray PropertyList::toXml(const PropertyListNode& root) {
  PlistPtr p(toPlist(root));
  char* buf = nullptr;
  uint32_t len = 0;
  plist_to_xml(static_cast<plist_t>(p.get()), &buf, &len);
  QByteArray out(buf, static_cast<qsizetype>(len));
  if (buf) plist_to_xml_free(buf);
  return out;
}

std::optional<PropertyListNode> PropertyList::fromData(const QByteArray& data, QString* error) {
  auto failed = [&](const QString& why) -> std::optional<PropertyListNode> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (data.size() > kMaxInputBytes)
    return failed(QStringLiteral("property list larger than 64 MiB"));
  plist_t raw = nullptr;
  bool binary = data.startsWith("bplist");
  if (binary) {
    QString why;
    if (!BinaryCheck(data).run(&why)) return failed(why);
    plist_from_bin(data.constData(), static_cast<uint32_t>(data.size()), &raw);
  } else {
    const QByteArray head = data.left(256).trimmed();
    if (!head.startsWith("<?xml") && !head.startsWith("<plist") && !head.startsWith("<!DOCTYPE"))
      return failed(QStringLiteral("not a property list"));
    if (!xmlDepthWithin(data, kMaxDepth)) return failed(QStringLiteral("nesting too deep"));
    plist_from_xml(data.constData(), static_cast<uint32_t>(data.size()), &raw);
  }
  PlistPtr owner(raw);
  if (!raw) return failed(QStringLiteral("the property list does not parse"));
  Node root;
  if (!fromPlist(raw, 1, !binary, &root))
    return failed(QStringLiteral("unsupported property list content"));
  return root;
}
