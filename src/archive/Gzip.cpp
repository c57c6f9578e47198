/*
 * Compresses bytes to gzip and inflates them again, in memory, through zlib. compress() returns an
 * empty array on failure, while inflateOrRaw() hands back its input unless a complete stream was
 * inflated.
 */
#include "archive/Gzip.h"

#include <zlib.h>

QByteArray Gzip::compress(const QByteArray& bytes) {
  z_stream s{};
  // 31 is the 15-bit window plus 16, which asks zlib for a gzip wrapper.
  if (deflateInit2(&s, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  QByteArray out;
  // The bound covers the worst case, so a single deflate() call can finish.
  out.resize(static_cast<qsizetype>(deflateBound(&s, static_cast<uLong>(bytes.size()))));
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
  s.avail_in = static_cast<uInt>(bytes.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&s, Z_FINISH);
  out.resize(static_cast<qsizetype>(s.total_out));
  deflateEnd(&s);
  return rc == Z_STREAM_END ? out : QByteArray();
}

Gzip::Inflated Gzip::inflateOrRaw(const QByteArray& bytes) {
  Inflated result;
  result.bytes = bytes;
  if (bytes.isEmpty()) return result;
  z_stream s{};
  // 47 is 15 plus 32: zlib detects a gzip or zlib header itself.
  if (inflateInit2(&s, 47) != Z_OK) return result;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
  s.avail_in = static_cast<uInt>(bytes.size());
  constexpr qsizetype kChunk = 64 * 1024;
  QByteArray out;
  // A gzip member ends with its inflated size (mod 2^32): a hint to size the buffer once.
  if (bytes.size() >= 18 && bytes.startsWith("\x1f\x8b")) {
    const auto* t = reinterpret_cast<const unsigned char*>(bytes.constData() + bytes.size() - 4);
    const qsizetype hint = t[0] | t[1] << 8 | t[2] << 16 | qsizetype{t[3]} << 24;
    // The hint comes from the input, so it is capped and only reserves space.
    out.reserve(std::min(hint + kChunk, kMaxInflatedBytes));
  }
  int rc = Z_OK;
  while (rc == Z_OK) {
    // Reached only while the stream has not ended, so output filling the limit without an end
    // counts as too large.
    if (out.size() >= kMaxInflatedBytes) {
      inflateEnd(&s);
      result.tooLarge = true;
      return result;
    }
    const qsizetype used = out.size();
    out.resize(std::min(used + kChunk, kMaxInflatedBytes));
    s.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    s.avail_out = static_cast<uInt>(out.size() - used);
    rc = inflate(&s, Z_NO_FLUSH);
    out.resize(static_cast<qsizetype>(s.total_out));
    if (rc == Z_BUF_ERROR && s.avail_in == 0) break;  // input ends inside the stream
  }
  inflateEnd(&s);
  if (rc != Z_STREAM_END) return result;
  result.bytes = out;
  result.inflated = true;
  return result;
}
