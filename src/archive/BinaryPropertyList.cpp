#include "archive/BinaryPropertyList.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// What one node of a tree built from the list costs, for the expanded-size estimate.
constexpr std::uint64_t kNodeCost = 64;

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  // a + b wraps exactly when a exceeds UINT64_MAX - b, so the test has to come before the
  // addition.
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// 3-byte offsets and references (written by some writers into big lists) read like any
// width up to 8.
bool validWidth(int w) { return w >= 1 && w <= 8; }

}  // namespace

// The object at `index`: kind, count and payload, all within the object table.
bool BinaryPropertyList::parse(std::uint64_t index, Object* out, const char** why) const {
  // open() bounds all offsets before its walk starts, so the marker byte can be read without a
  // test here.
  std::uint64_t pos = offset(index);
  const std::uint64_t end = tableAt_;
  const unsigned marker = d_[pos];
  const unsigned high = marker >> 4;
  const unsigned low = marker & 0xF;
  // pos never passes end, so the subtraction cannot wrap, whereas pos + bytes could for a huge
  // size.
  auto need = [&](std::uint64_t bytes) { return bytes <= end - pos; };
  auto fail = [&](const char* text) {
    *why = text;
    return false;
  };
  ++pos;
  Object o;
  o.low = low;
  switch (high) {
    case 0x0:
      if (low != 0x8 && low != 0x9) return fail("unsupported simple object");
      o.kind = Kind::Bool;
      break;
    case 0x1:
      // The nibble is the exponent of the width: 0 is 1 byte, 3 is 8 bytes, and 4, the widest
      // accepted, is 16 bytes.
      if (low > 4 || !need(std::uint64_t{1} << low)) return fail("bad integer");
      o.kind = Kind::Integer;
      break;
    case 0x2:
      if ((low != 2 && low != 3) || !need(std::uint64_t{1} << low)) return fail("bad real");
      o.kind = Kind::Real;
      break;
    case 0x3:
      if (low != 3 || !need(8)) return fail("bad date");
      o.kind = Kind::Date;
      break;
    case 0x8:  // 1, 2, 3 or 4 bytes: UIDs are 32-bit
      if (low > 3 || !need(low + 1u)) return fail("bad UID");
      o.kind = Kind::Uid;
      break;
    case 0x4:
    case 0x5:
    case 0x6:
    case 0xA:
    case 0xD: {
      std::uint64_t count = low;
      // A nibble of 0xF means an integer object with the real count follows. For 5F 10 14, cm is
      // 0x10, the width is 1, the count is 0x14 = 20, and pos moves on 2 bytes to the text.
      if (low == 0xF) {
        if (!need(1)) return fail("bad count");
        const unsigned cm = d_[pos];
        if ((cm >> 4) != 0x1 || (cm & 0xF) > 3 || !need(1 + (std::uint64_t{1} << (cm & 0xF))))
          return fail("bad count");
        count = readBigEndian(d_ + pos + 1, 1 << (cm & 0xF));
        pos += 1 + (std::uint64_t{1} << (cm & 0xF));
      }
      // Bytes per counted element; a dictionary entry holds a key reference and a value reference.
      std::uint64_t unit = 1;
      if (high == 0x6) unit = 2;
      if (high == 0xA) unit = static_cast<std::uint64_t>(refSize_);
      if (high == 0xD) unit = 2 * static_cast<std::uint64_t>(refSize_);
      // Dividing the space left avoids overflow in count * unit. With 100 bytes left and 2-byte
      // references, a dictionary may have at most 25 entries. Later products of count rely on this
      // bound.
      if (count > (end - pos) / unit) return fail("object runs past the object table");
      o.kind = high == 0x4   ? Kind::Data
               : high == 0x5 ? Kind::Ascii
               : high == 0x6 ? Kind::Utf16
               : high == 0xA ? Kind::Array
                             : Kind::Dictionary;
      o.count = count;
      break;
    }
    default:
      return fail("unsupported object type");
  }
  // For the fixed-size kinds count stays 0, and the accessors take the width from low.
  o.at = d_ + pos;
  *out = o;
  return true;
}

BinaryPropertyList::Object BinaryPropertyList::object(Index index) const {
  Object o;
  const unsigned char* p = d_ + offset(index);
  const unsigned high = *p >> 4;
  o.low = *p & 0xF;
  // The usual objects of an archive directly; the rest through the full parser.
  if (o.low != 0xF && (high == 0x5 || high == 0xA || high == 0xD || high == 0x8)) {
    o.kind = high == 0x5   ? Kind::Ascii
             : high == 0xA ? Kind::Array
             : high == 0xD ? Kind::Dictionary
                           : Kind::Uid;
    o.count = high == 0x8 ? 0 : o.low;
    o.at = p + 1;
    return o;
  }
  // Booleans and integers of the widths the parser takes.
  if ((high == 0x0 && (o.low == 0x8 || o.low == 0x9)) || (high == 0x1 && o.low <= 4)) {
    o.kind = high == 0x0 ? Kind::Bool : Kind::Integer;
    o.at = p + 1;
    return o;
  }
  const char* why = nullptr;
  parse(index, &o, &why);  // checked by open() for every reachable object
  return o;
}

// Depth-first over references from the top, memoised per object.
struct BinaryPropertyList::Check {
  static constexpr std::uint16_t kBusy = 0x8000;    // children being visited
  static constexpr std::uint16_t kKeyOk = 0x4000;   // checked as a dictionary key
  // Heights share the word with the two flags; they stop at kMaxDepth, 256, so 12 bits are enough.
  static constexpr std::uint16_t kHeight = 0x0FFF;  // 0: not visited yet

  const BinaryPropertyList& list;
  std::vector<std::uint16_t> state;
  std::vector<std::uint64_t> cost;  // only when the expanded size is wanted
  QString error;

  bool fail(const QString& why) {
    error = why;
    return false;
  }

  bool keyWithoutNul(Index index) {
    // Dictionaries often share key objects, so a passed key is scanned once. The flag is separate
    // from the height because a key is checked here before it is visited.
    if (state[index] & kKeyOk) return true;
    Object o;
    const char* why = nullptr;
    if (!list.parse(index, &o, &why)) return fail(QString::fromLatin1(why));
    if (o.kind != Kind::Ascii && o.kind != Kind::Utf16)
      return fail(QStringLiteral("dictionary key is not a string"));
    if (o.kind == Kind::Ascii) {
      if (std::memchr(o.at, 0, o.count))
        return fail(QStringLiteral("dictionary key with a NUL character"));
    } else {
      // A unit is NUL only when both its bytes are zero; a plain 'A' is 00 41, so searching for a
      // single zero byte would reject good keys.
      for (std::uint64_t k = 0; k < o.count; ++k) {
        if (o.at[2 * k] == 0 && o.at[2 * k + 1] == 0)
          return fail(QStringLiteral("dictionary key with a NUL character"));
      }
    }
    state[index] |= kKeyOk;
    return true;
  }

  // `depth` is the depth of this object from the top.
  bool visit(Index index, int depth, std::uint64_t* costOut) {
    const std::uint16_t s = state[index];
    // A busy object is an ancestor of the current one, so meeting it again closes a cycle.
    if (s & kBusy) return fail(QStringLiteral("object references itself"));
    if (s & kHeight) {
      // The subtree is not walked again, but its depth depends on where it is reached: height 3 at
      // depth 255 ends at 255 + 3 - 1 = 257, over the limit.
      if (depth + (s & kHeight) - 1 > kMaxDepth) return fail(QStringLiteral("nesting too deep"));
      if (costOut) *costOut = cost[index];
      return true;
    }
    // This also bounds the recursion of visit() itself, so a deep list cannot exhaust the stack.
    if (depth > kMaxDepth) return fail(QStringLiteral("nesting too deep"));
    Object o;
    const char* why = nullptr;
    if (!list.parse(index, &o, &why)) return fail(QString::fromLatin1(why));
    state[index] |= kBusy;
    std::uint64_t total = 0;
    if (costOut) {
      // parse() has bounded count by the bytes of the object table, so these small multiples
      // cannot overflow; only the sums over shared children need saturation.
      const std::uint64_t payload = o.kind == Kind::Utf16 ? o.count * 3
                                    : (o.kind == Kind::Array || o.kind == Kind::Dictionary)
                                        ? o.count * 16
                                        : o.count;
      total = saturatingAdd(kNodeCost, payload);
    }
    int height = 1;
    // A dictionary's references are count keys followed by count values, so k < o.count below
    // picks out the keys.
    const std::uint64_t children = o.kind == Kind::Dictionary ? 2 * o.count
                                   : o.kind == Kind::Array    ? o.count
                                                              : 0;
    for (std::uint64_t k = 0; k < children; ++k) {
      const std::uint64_t child = list.ref(o, k);
      // This must come before keyWithoutNul() and visit(), which index state and the offset table
      // with the child.
      if (child >= list.numObjects_) return fail(QStringLiteral("object reference out of range"));
      const auto c = static_cast<Index>(child);
      if (o.kind == Kind::Dictionary && k < o.count && !keyWithoutNul(c)) return false;
      std::uint64_t childCost = 0;
      if (!visit(c, depth + 1, costOut ? &childCost : nullptr)) return false;
      // A leaf has height 1 and a container one more than its tallest child, so an array of
      // strings has height 2.
      height = std::max(height, (state[c] & kHeight) + 1);
      if (costOut) total = saturatingAdd(total, childCost);
    }
    // Storing the height clears kBusy and marks the object as visited; kKeyOk is kept, as the
    // parent may have set it just before this visit.
    state[index] = static_cast<std::uint16_t>((state[index] & kKeyOk) | height);
    if (costOut) {
      cost[index] = total;
      *costOut = total;
    }
    return true;
  }
};

std::optional<BinaryPropertyList> BinaryPropertyList::open(const QByteArray& bytes, QString* error,
                                                           std::uint64_t* expandedCostOut) {
  auto failed = [&](const QString& why) -> std::optional<BinaryPropertyList> {
    if (error) *error = why;
    return std::nullopt;
  };
  BinaryPropertyList l;
  l.d_ = reinterpret_cast<const unsigned char*>(bytes.constData());
  l.size_ = static_cast<std::uint64_t>(bytes.size());
  // Header, one object byte and trailer: 41 bytes at least, which also keeps size_ - 32 from
  // wrapping.
  if (l.size_ < 8 + 1 + 32) return failed(QStringLiteral("binary property list too short"));
  if (std::memcmp(l.d_, "bplist00", 8) != 0)
    return failed(QStringLiteral("not a binary property list"));
  // With at least one byte per object, this cap also keeps object numbers within the 32-bit Index.
  if (l.size_ > (std::uint64_t{1} << 31))
    return failed(QStringLiteral("binary property list too large"));
  const unsigned char* t = l.d_ + l.size_ - 32;
  // The trailer has the two widths in bytes 6 and 7, then three 8-byte big-endian numbers: object
  // count, top object and table position.
  l.offsetSize_ = t[6];
  l.refSize_ = t[7];
  l.numObjects_ = readBigEndian(t + 8, 8);
  const std::uint64_t top = readBigEndian(t + 16, 8);
  l.tableAt_ = readBigEndian(t + 24, 8);
  const std::uint64_t trailerAt = l.size_ - 32;
  if (!validWidth(l.offsetSize_) || !validWidth(l.refSize_))
    return failed(QStringLiteral("bad offset or reference size in the trailer"));
  if (l.numObjects_ == 0 || top >= l.numObjects_)
    return failed(QStringLiteral("bad object count or top object in the trailer"));
  if (l.tableAt_ < 9 || l.tableAt_ > trailerAt)
    return failed(QStringLiteral("offset table outside the file"));
  // tableAt_ is known not to pass trailerAt by now, and dividing keeps a huge object count from
  // overflowing a product.
  if (l.numObjects_ > (trailerAt - l.tableAt_) / static_cast<std::uint64_t>(l.offsetSize_))
    return failed(QStringLiteral("offset table does not fit in the file"));
  // One-byte references can name 256 objects. Width 8 is left out because a shift by 64 bits is
  // undefined.
  if (l.refSize_ < 8 && l.numObjects_ > (std::uint64_t{1} << (8 * l.refSize_)))
    return failed(QStringLiteral("more objects than references can name"));
  // Every object takes at least its marker byte.
  if (l.numObjects_ > l.tableAt_ - 8)
    return failed(QStringLiteral("more objects than the object table holds"));
  // Unreachable objects are included here, although the walk below never parses them.
  for (std::uint64_t i = 0; i < l.numObjects_; ++i) {
    const std::uint64_t at = l.offset(i);
    if (at < 8 || at >= l.tableAt_)
      return failed(QStringLiteral("object offset outside the object table"));
  }
  l.top_ = static_cast<Index>(top);
  Check check{l, std::vector<std::uint16_t>(l.numObjects_, 0), {}, {}};
  // visit() touches cost only when it is given a cost pointer, and passes one down exactly when it
  // got one.
  if (expandedCostOut) check.cost.resize(l.numObjects_);
  if (!check.visit(l.top_, 1, expandedCostOut)) return failed(check.error);
  return l;
}

std::uint64_t BinaryPropertyList::integer(const Object& o) const {
  if (o.kind == Kind::Uid) return readBigEndian(o.at, static_cast<int>(o.low) + 1);
  if (o.kind != Kind::Integer) return 0;
  // A 16-byte integer skips its upper 8 bytes. Narrower ones are zero-extended, so 10 FF reads as
  // 255, not -1.
  const int width = 1 << o.low;
  return width > 8 ? readBigEndian(o.at + (width - 8), 8) : readBigEndian(o.at, width);
}

double BinaryPropertyList::real(const Object& o) const {
  if (o.kind == Kind::Real && o.low == 2)
    return std::bit_cast<float>(static_cast<std::uint32_t>(readBigEndian(o.at, 4)));
  if (o.kind == Kind::Real || o.kind == Kind::Date)
    return std::bit_cast<double>(readBigEndian(o.at, 8));
  return 0;
}

QString BinaryPropertyList::string(const Object& o) const {
  if (o.kind == Kind::Ascii)
    return QString::fromUtf8(reinterpret_cast<const char*>(o.at), static_cast<qsizetype>(o.count));
  if (o.kind != Kind::Utf16) return {};
  // The loop writes all count units, so the buffer needs no clearing first.
  QString s(static_cast<qsizetype>(o.count), Qt::Uninitialized);
  char16_t* u = reinterpret_cast<char16_t*>(s.data());
  for (std::uint64_t k = 0; k < o.count; ++k)
    u[k] = static_cast<char16_t>(o.at[2 * k] << 8 | o.at[2 * k + 1]);
  return s;
}

QByteArray BinaryPropertyList::data(const Object& o) const {
  if (o.kind != Kind::Data) return {};
  return QByteArray(reinterpret_cast<const char*>(o.at), static_cast<qsizetype>(o.count));
}

bool BinaryPropertyList::stringEquals(const Object& o, const QString& text) const {
  const auto size = static_cast<std::uint64_t>(text.size());
  // constData, not utf16(): that copies a literal's text to terminate it.
  const auto* u = reinterpret_cast<const char16_t*>(text.constData());
  if (o.kind == Kind::Ascii) {
    // Bytes of 0x80 and above are not ASCII after all: string() reads them as UTF-8, which
    // takes fewer UTF-16 units than bytes, never more.
    if (size > o.count) return false;
    if (size == o.count) {
      // The usual case, in one pass without branches: equal when every byte is ASCII and
      // the same unit.
      unsigned differs = 0;
      unsigned high = 0;
      for (std::uint64_t k = 0; k < size; ++k) {
        differs |= o.at[k] ^ u[k];
        high |= o.at[k];
      }
      if (!(high & 0x80)) return differs == 0;
      return string(o) == text;
    }
    // The ASCII bytes before the first other one are the text's first units, one each: a
    // difference there, or more of them than the text has, decides without reading it.
    for (std::uint64_t k = 0; k < o.count; ++k) {
      if (o.at[k] >= 0x80) return string(o) == text;
      if (k == size || o.at[k] != u[k]) return false;
    }
    return size == o.count;
  }
  if (o.kind != Kind::Utf16 || o.count != size) return false;
  for (std::uint64_t k = 0; k < o.count; ++k) {
    if (static_cast<char16_t>(o.at[2 * k] << 8 | o.at[2 * k + 1]) != u[k]) return false;
  }
  return true;
}

std::optional<BinaryPropertyList::Index> BinaryPropertyList::find(const Object& dictionary,
                                                                  const QString& key,
                                                                  std::uint64_t* hint) const {
  // The test for an empty dictionary also protects the % n below.
  if (dictionary.kind != Kind::Dictionary || dictionary.count == 0) return std::nullopt;
  const std::uint64_t n = dictionary.count;
  // The hint may equal n after a match on the last entry, or come from a larger dictionary; the
  // remainder brings it into range.
  const std::uint64_t start = hint ? *hint % n : 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    // With n = 3 and start = 2 the entries are tried in the order 2, 0, 1. If a key occurs twice,
    // the first one met in this order wins.
    const std::uint64_t e = start + i < n ? start + i : start + i - n;
    if (stringEquals(object(ref(dictionary, e)), key)) {
      // This stores the entry after the match, where the next lookup should begin; a miss leaves
      // the hint alone.
      if (hint) *hint = e + 1;
      return ref(dictionary, n + e);
    }
  }
  return std::nullopt;
}
