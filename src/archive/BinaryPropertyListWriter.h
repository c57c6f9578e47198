#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <cstdint>
#include <span>
#include <vector>

// Writes a binary property list ("bplist00") as objects are added, children before the
// containers holding them. Scalars are encoded at once and stored once per distinct value;
// containers keep their references until finish(), which numbers the objects as the
// platform's writer does (the top object first, then depth first, a dictionary's keys
// before its values), picks the smallest of 1, 2, 4 or 8 bytes for references and offsets,
// and lays the objects out in that order. Time and memory are linear in the output.
class BinaryPropertyListWriter {
 public:
  using Ref = std::uint32_t;

  BinaryPropertyListWriter();

  Ref addBool(bool value);
  // Integers are 64-bit patterns, written signed (negative values take 8 bytes); an
  // unsigned value above INT64_MAX takes the 16-byte form.
  Ref addInteger(std::uint64_t bits, bool isUnsigned = false);
  Ref addReal(double value);
  Ref addDate(double secondsSince2001);
  // ASCII when every character is, otherwise UTF-16 (big-endian), counted in code units.
  Ref addString(QStringView value);
  Ref addData(QByteArrayView value);
  Ref addUid(std::uint64_t value);
  Ref addArray(std::span<const Ref> elements);
  Ref addDictionary(std::span<const Ref> keys, std::span<const Ref> values);

  // The property list with `top` as its root. The writer is spent afterwards.
  QByteArray finish(Ref top);

 private:
  struct Object {
    std::uint64_t at;     // scalars: offset in scalars_; containers: first reference in refs_
    std::uint32_t count;  // scalars: encoded length; containers: element or entry count
    std::uint8_t kind;    // 0 scalar, 0xA array, 0xD dictionary
  };

  void beginScalar();
  Ref endScalar();
  void putMarker(unsigned kind, std::uint64_t count);
  void putBigEndian(std::uint64_t value, int width);
  void growTable();

  std::vector<unsigned char> scalars_;  // encoded scalars, back to back
  std::vector<Object> objects_;
  std::vector<Ref> refs_;
  struct Slot {
    std::uint32_t entry = 0;  // object index + 1; 0 for a free slot
    std::uint32_t hash = 0;
  };
  std::vector<Slot> table_;  // open addressing over the scalars
  std::vector<Ref> uids_;    // the UID objects by value, for the small values archives use
  std::size_t scalarCount_ = 0;
  std::size_t scalarStart_ = 0;
};
