/*
 * Builds a binary property list from the bottom up, with each add call returning a Ref that
 * containers can then hold. A scalar is encoded at the end of scalars_ between beginScalar() and
 * endScalar(), which looks the bytes up in a hash table and returns the earlier Ref on a repeat.
 * Containers only append their Refs to refs_ and are not merged. finish() numbers what the top
 * object reaches, measures it to fix the widths, and writes header, objects, offset table and
 * trailer into one buffer; objects not reached are left out.
 */
#include "archive/BinaryPropertyListWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Marks both an object that finish() has not numbered yet and a free entry in uids_.
constexpr BinaryPropertyListWriter::Ref kUnnumbered = ~BinaryPropertyListWriter::Ref{0};

// The platform writer's width for a count or offset: 1, 2, 4 or 8 bytes.
int byteCount(std::uint64_t value) {
  // Only powers of two are returned, so 65536 takes 4 bytes, not 3. The markers depend on this, as
  // they store the width's exponent.
  if (value < (1ull << 8)) return 1;
  if (value < (1ull << 16)) return 2;
  if (value < (1ull << 32)) return 4;
  return 8;
}

// Bytes of a marker with its count: the low nibble, or 0xF and an integer object.
std::uint64_t markerBytes(std::uint64_t count) {
  // 15 already needs the long form, since nibble 0xF announces it: a count of 14 takes 1 byte, 15
  // takes 3 and 300 takes 4. This must agree with putMarker(), because finish() sizes its buffer
  // from it.
  return count < 15 ? 1 : 2 + static_cast<std::uint64_t>(byteCount(count));
}

unsigned char* putBigEndian(unsigned char* p, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) *p++ = static_cast<unsigned char>(value >> (8 * i));
  return p;
}

unsigned char* putMarker(unsigned char* p, unsigned kind, std::uint64_t count) {
  if (count < 15) {
    *p++ = static_cast<unsigned char>(kind << 4 | count);
    return p;
  }
  *p++ = static_cast<unsigned char>(kind << 4 | 0xF);
  // The integer marker holds the exponent of the width: 300 has width 2, so 0x11 is written, then
  // 01 2C.
  const int width = byteCount(count);
  *p++ = static_cast<unsigned char>(0x10 | std::countr_zero(static_cast<unsigned>(width)));
  return putBigEndian(p, count, width);
}

}  // namespace

// The size must be a power of two, because slots are chosen by masking with size - 1; growTable()
// keeps this by doubling.
BinaryPropertyListWriter::BinaryPropertyListWriter() : table_(1024) {}

void BinaryPropertyListWriter::beginScalar() { scalarStart_ = scalars_.size(); }

void BinaryPropertyListWriter::putMarker(unsigned kind, std::uint64_t count) {
  // The longest result is 10 bytes: marker, integer marker and an 8-byte count.
  unsigned char buf[16];
  unsigned char* end = ::putMarker(buf, kind, count);
  scalars_.insert(scalars_.end(), buf, end);
}

void BinaryPropertyListWriter::putBigEndian(std::uint64_t value, int width) {
  unsigned char buf[8];
  unsigned char* end = ::putBigEndian(buf, value, width);
  scalars_.insert(scalars_.end(), buf, end);
}

namespace {

// A quick hash of short byte strings (the scalars of an archive are mostly a few bytes).
std::uint32_t hashBytes(const unsigned char* p, std::size_t n) {
  // The length goes into the seed because the tail is padded with zeros; otherwise inputs
  // differing only in trailing zero bytes would collide.
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  h ^= tail;
  h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;  // a full avalanche: the table uses the low bits
  h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
  return static_cast<std::uint32_t>(h ^ (h >> 33));
}

}  // namespace

// The scalar just encoded, or the equal one written before (the new bytes are dropped).
BinaryPropertyListWriter::Ref BinaryPropertyListWriter::endScalar() {
  const unsigned char* bytes = scalars_.data() + scalarStart_;
  const std::size_t length = scalars_.size() - scalarStart_;
  const std::uint32_t hash = hashBytes(bytes, length);
  const std::size_t mask = table_.size() - 1;
  std::size_t slot = hash & mask;
  // Linear probing. It ends because the table is at most half full, so a free slot exists.
  for (; table_[slot].entry; slot = (slot + 1) & mask) {
    if (table_[slot].hash != hash) continue;
    const std::uint32_t entry = table_[slot].entry;
    const Object& o = objects_[entry - 1];
    // The marker is part of the compared bytes, so values of different types stay apart: true is
    // 09 and the integer 1 is 10 01.
    if (o.count == length && std::memcmp(scalars_.data() + o.at, bytes, length) == 0) {
      scalars_.resize(scalarStart_);
      return entry - 1;
    }
  }
  objects_.push_back(Object{scalarStart_, static_cast<std::uint32_t>(length), 0});
  // The probe stopped at this free slot. It has to be filled before growTable(), which moves all
  // entries.
  table_[slot] = Slot{static_cast<std::uint32_t>(objects_.size()), hash};
  // Only distinct scalars count; the first 1024 slots are doubled when the 513th arrives.
  if (++scalarCount_ * 2 > table_.size()) growTable();
  return static_cast<Ref>(objects_.size() - 1);
}

void BinaryPropertyListWriter::growTable() {
  std::vector<Slot> bigger(table_.size() * 2);
  const std::size_t mask = bigger.size() - 1;
  for (const Slot& s : table_) {
    if (!s.entry) continue;
    // The entries are known to differ, so the stored hash is enough to place them and no bytes are
    // compared.
    std::size_t slot = s.hash & mask;
    while (bigger[slot].entry) slot = (slot + 1) & mask;
    bigger[slot] = s;
  }
  table_.swap(bigger);
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addBool(bool value) {
  beginScalar();
  scalars_.push_back(value ? 0x09 : 0x08);
  return endScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addInteger(std::uint64_t bits,
                                                                   bool isUnsigned) {
  beginScalar();
  // With the top bit set, the same bits can mean two numbers. All ones is -1 when signed, written
  // as 13 and eight FF bytes; unsigned, it is 14, eight zero bytes and eight FF bytes.
  if (bits >> 63) {
    if (isUnsigned) {
      scalars_.push_back(0x14);
      putBigEndian(0, 8);
    } else {
      scalars_.push_back(0x13);
    }
    putBigEndian(bits, 8);
  } else {
    const int width = byteCount(bits);
    scalars_.push_back(static_cast<unsigned char>(0x10 | std::countr_zero(unsigned(width))));
    putBigEndian(bits, width);
  }
  return endScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addReal(double value) {
  beginScalar();
  scalars_.push_back(0x23);
  // Equality is by bit pattern, so 0.0 and -0.0 become two objects.
  putBigEndian(std::bit_cast<std::uint64_t>(value), 8);
  return endScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addDate(double secondsSince2001) {
  beginScalar();
  scalars_.push_back(0x33);
  putBigEndian(std::bit_cast<std::uint64_t>(secondsSince2001), 8);
  return endScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addString(QStringView value) {
  beginScalar();
  const char16_t* units = value.utf16();
  const auto n = static_cast<std::size_t>(value.size());
  bool ascii = true;
  // Stops at the first unit outside ASCII; an empty string counts as ASCII and becomes the single
  // byte 50.
  for (std::size_t i = 0; i < n && ascii; ++i) ascii = units[i] < 0x80;
  if (ascii) {
    putMarker(0x5, n);
    const std::size_t at = scalars_.size();
    scalars_.resize(at + n);
    for (std::size_t i = 0; i < n; ++i) scalars_[at + i] = static_cast<unsigned char>(units[i]);
  } else {
    putMarker(0x6, n);
    const std::size_t at = scalars_.size();
    // The marker counts units, but the payload takes two bytes for each.
    scalars_.resize(at + 2 * n);
    for (std::size_t i = 0; i < n; ++i) {
      scalars_[at + 2 * i] = static_cast<unsigned char>(units[i] >> 8);
      scalars_[at + 2 * i + 1] = static_cast<unsigned char>(units[i] & 0xFF);
    }
  }
  return endScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addData(QByteArrayView value) {
  beginScalar();
  putMarker(0x4, static_cast<std::uint64_t>(value.size()));
  const auto* p = reinterpret_cast<const unsigned char*>(value.data());
  scalars_.insert(scalars_.end(), p, p + value.size());
  return endScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addUid(std::uint64_t value) {
  // Archives refer to each of their objects by UID, often more than once: a direct table
  // for those values instead of the hash.
  constexpr std::uint64_t kDirect = 1u << 24;
  if (value < kDirect && value < uids_.size() && uids_[value] != kUnnumbered) return uids_[value];
  beginScalar();
  const int width = byteCount(value);
  // Unlike an integer marker, this one holds the width less one: 300 becomes 81 01 2C.
  scalars_.push_back(static_cast<unsigned char>(0x80 | (width - 1)));
  putBigEndian(value, width);
  const Ref ref = endScalar();
  // The limit keeps one large value from allocating a huge, mostly empty table; larger values
  // still go through the hash.
  if (value < kDirect) {
    if (value >= uids_.size())
      uids_.resize(std::max<std::size_t>(value + 1, uids_.size() * 2), kUnnumbered);
    uids_[value] = ref;
  }
  return ref;
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addArray(std::span<const Ref> elements) {
  // The object is recorded before its references are appended, while refs_.size() is still the
  // position of the first one.
  objects_.push_back(Object{refs_.size(), static_cast<std::uint32_t>(elements.size()), 0xA});
  refs_.insert(refs_.end(), elements.begin(), elements.end());
  return static_cast<Ref>(objects_.size() - 1);
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addDictionary(std::span<const Ref> keys,
                                                                      std::span<const Ref> values) {
  // Both spans must have the same length: only the key count is stored, and finish() reads twice
  // that many references.
  objects_.push_back(Object{refs_.size(), static_cast<std::uint32_t>(keys.size()), 0xD});
  refs_.insert(refs_.end(), keys.begin(), keys.end());
  refs_.insert(refs_.end(), values.begin(), values.end());
  return static_cast<Ref>(objects_.size() - 1);
}

QByteArray BinaryPropertyListWriter::finish(Ref top) {
  table_ = {};
  uids_ = {};
  // Number the objects reachable from the top in the platform writer's order.
  std::vector<Ref> number(objects_.size(), kUnnumbered);
  // order lists the old Refs by new number, and number maps the other way; the layout loops need
  // both.
  std::vector<Ref> order;
  order.reserve(objects_.size());
  std::vector<Ref> pending{top};
  while (!pending.empty()) {
    const Ref o = pending.back();
    pending.pop_back();
    // An object can be pending several times if several containers refer to it before it is
    // numbered; the first pop wins.
    if (number[o] != kUnnumbered) continue;
    number[o] = static_cast<Ref>(order.size());
    order.push_back(o);
    const Object& obj = objects_[o];
    if (!obj.kind) continue;
    const std::uint64_t refs = obj.kind == 0xD ? 2ull * obj.count : obj.count;
    // Pushed last to first, so the first child is popped first: for [A, B], all of A's subtree is
    // numbered before B.
    for (std::uint64_t k = refs; k-- > 0;) {
      const Ref child = refs_[obj.at + k];
      if (number[child] == kUnnumbered) pending.push_back(child);
    }
  }
  pending = {};

  const std::uint64_t count = order.size();
  const int refSize = byteCount(count);
  // This pass must add up exactly what the writing loop below emits, as the offset table is placed
  // at the result.
  std::uint64_t tableAt = 8;
  for (const Ref o : order) {
    const Object& obj = objects_[o];
    if (!obj.kind) {
      tableAt += obj.count;
    } else {
      const std::uint64_t refs = obj.kind == 0xD ? 2ull * obj.count : obj.count;
      tableAt += markerBytes(obj.count) + refs * static_cast<std::uint64_t>(refSize);
    }
  }
  // Every object starts before tableAt, so a width that holds tableAt holds all offsets.
  const int offsetSize = byteCount(tableAt);
  QByteArray out(
      static_cast<qsizetype>(tableAt + count * static_cast<std::uint64_t>(offsetSize) + 32),
      Qt::Uninitialized);
  auto* base = reinterpret_cast<unsigned char*>(out.data());
  constexpr unsigned char kHeader[8] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::memcpy(base, kHeader, sizeof kHeader);
  unsigned char* p = base + 8;
  // Two cursors advance together: p through the objects and offsets through the table.
  unsigned char* offsets = base + tableAt;
  for (const Ref o : order) {
    offsets = ::putBigEndian(offsets, static_cast<std::uint64_t>(p - base), offsetSize);
    const Object& obj = objects_[o];
    if (!obj.kind) {
      std::memcpy(p, scalars_.data() + obj.at, obj.count);
      p += obj.count;
      continue;
    }
    p = ::putMarker(p, obj.kind, obj.count);
    const std::uint64_t refs = obj.kind == 0xD ? 2ull * obj.count : obj.count;
    // Stored Refs are insertion indices, so each is translated to its final number on the way out.
    for (std::uint64_t k = 0; k < refs; ++k)
      p = ::putBigEndian(p, number[refs_[obj.at + k]], refSize);
  }
  // After the last object the offset cursor stands right behind the table, where the trailer
  // begins.
  unsigned char* t = offsets;
  std::memset(t, 0, 6);
  t[6] = static_cast<unsigned char>(offsetSize);
  t[7] = static_cast<unsigned char>(refSize);
  t = ::putBigEndian(t + 8, count, 8);
  // The top object is popped first above, so its number is 0.
  t = ::putBigEndian(t, 0, 8);
  ::putBigEndian(t, tableAt, 8);
  scalars_ = {};
  objects_ = {};
  refs_ = {};
  return out;
}
