#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// A checked view of a binary property list ("bplist00"): objects are read in place from
// the bytes, by index, with no tree built. open() checks the list as a whole first: header,
// trailer (sizes, object count, top object, table position), the offset table, and every
// object reachable from the top (its extent within the object table, references in range,
// dictionary keys that are text without NUL characters, no cycles, nesting within
// kMaxDepth). After that every accessor on a reachable object is safe. The bytes must
// outlive the view.
class BinaryPropertyList {
 public:
  using Index = std::uint32_t;
  enum class Kind { Bool, Integer, Real, Date, Data, Ascii, Utf16, Uid, Array, Dictionary };
  struct Object {
    Kind kind = Kind::Bool;
    std::uint64_t count = 0;            // elements, entries, characters or bytes
    const unsigned char* at = nullptr;  // what follows the marker and its count
    unsigned low = 0;                   // the marker's low nibble
  };

  static constexpr int kMaxDepth = 256;

  // Nothing, with `error` set, unless the list passes the checks above. With
  // `expandedCostOut`, also the size of the tree the list would give with every shared
  // object copied at each reference (saturating), for callers that build such a tree.
  static std::optional<BinaryPropertyList> open(const QByteArray& bytes, QString* error,
                                                std::uint64_t* expandedCostOut = nullptr);

  Index top() const { return top_; }
  Object object(Index index) const;
  // The k-th reference of an array, or of a dictionary (keys first, then values).
  Index ref(const Object& container, std::uint64_t k) const {
    return static_cast<Index>(readBigEndian(container.at + k * refSize_, refSize_));
  }

  bool boolean(const Object& o) const { return o.low == 0x9; }
  // Integer bits (the low 64 of a 16-byte integer), or the UID.
  std::uint64_t integer(const Object& o) const;
  double real(const Object& o) const;  // Real or Date
  QString string(const Object& o) const;
  QByteArray data(const Object& o) const;
  // Whether a text object holds exactly `text`.
  bool stringEquals(const Object& o, const QString& text) const;
  // The value for `key` in a dictionary, searching from entry `hint` on (wrapping), which
  // makes lookups in the order the entries were written cost one comparison each. The
  // entry found is stored in `hint`.
  std::optional<Index> find(const Object& dictionary, const QString& key,
                            std::uint64_t* hint = nullptr) const;

 private:
  BinaryPropertyList() = default;
  static std::uint64_t readBigEndian(const unsigned char* p, int width) {
    switch (width) {  // the usual widths without a loop
      case 1:
        return p[0];
      case 2:
        return std::uint64_t{p[0]} << 8 | p[1];
      case 4:
        return std::uint64_t{p[0]} << 24 | std::uint64_t{p[1]} << 16 | std::uint64_t{p[2]} << 8 |
               p[3];
      default: {
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
        return v;
      }
    }
  }
  std::uint64_t offset(std::uint64_t index) const {
    return readBigEndian(d_ + tableAt_ + index * offsetSize_, offsetSize_);
  }

  struct Check;
  bool parse(std::uint64_t index, Object* out, const char** why) const;

  const unsigned char* d_ = nullptr;
  std::uint64_t size_ = 0;
  int offsetSize_ = 0;
  int refSize_ = 0;
  std::uint64_t numObjects_ = 0;
  Index top_ = 0;
  std::uint64_t tableAt_ = 0;
};
