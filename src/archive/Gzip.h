#pragma once

#include <QByteArray>
#include <QString>

// The store file's compression: a gzip stream as zlib's deflate writes it (level 9,
// window bits 31, memory level 8, default strategy).
class Gzip {
 public:
  static constexpr qsizetype kMaxInflatedBytes = 64 * 1024 * 1024;

  static QByteArray compress(const QByteArray& bytes);

  struct Inflated {
    QByteArray bytes;       // the inflated stream, or the input unchanged
    bool inflated = false;  // false: `bytes` is the input as it was
    bool tooLarge = false;  // the stream inflates beyond kMaxInflatedBytes
  };
  // Inflates a gzip or zlib stream (window bits 47). Empty input, or input that does not
  // inflate to the end of a stream, comes back unchanged.
  static Inflated inflateOrRaw(const QByteArray& bytes);
};
