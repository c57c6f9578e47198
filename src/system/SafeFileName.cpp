/*
 * Maps an arbitrary identifier to one bounded file name. isSafe tests whether the text can stand
 * unchanged, and fromIdentifier returns such text as it is. Otherwise fromIdentifier works on the
 * UTF-8 bytes, escaping the unsafe ones, and swaps the tail for a hash when the result grows past
 * kMaxBytes.
 */
#include "system/SafeFileName.h"

#include <QCryptographicHash>

namespace {

bool unsafeByte(unsigned char c) {
  return c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == '%';
}

}  // namespace

bool SafeFileName::isSafe(const QString& identifier) {
  if (identifier.isEmpty() || identifier == QLatin1String(".") ||
      identifier == QLatin1String("..")) {
    return false;
  }
  const QByteArray utf8 = identifier.toUtf8();
  if (utf8.size() > kMaxBytes) return false;
  // Lone surrogates do not survive the round trip through UTF-8.
  if (QString::fromUtf8(utf8) != identifier) return false;
  for (const char c : utf8) {
    if (unsafeByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

QString SafeFileName::fromIdentifier(const QString& identifier) {
  if (isSafe(identifier)) return identifier;
  if (identifier.isEmpty()) return QStringLiteral("%00");
  const QByteArray utf8 = identifier.toUtf8();
  QByteArray out;
  const bool dots = identifier == QLatin1String(".") || identifier == QLatin1String("..");
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    // Dots are escaped only when they are the whole name: ".." becomes "%2E%2E", while "a.b" keeps
    // its dot.
    if (unsafeByte(c) || (dots && c == '.')) {
      out += '%';
      out += QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
    } else {
      out += ch;
    }
  }
  if (out.size() > kMaxBytes) {
    const QByteArray hash =
        QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex().left(16);
    // With 16 hash digits and the '~', 183 bytes of the 200 remain for the head.
    QByteArray head = out.left(kMaxBytes - hash.size() - 1);
    // Cut on a character boundary: neither inside a %XX escape nor inside a UTF-8 sequence.
    for (int i = 1; i <= 2 && i <= head.size(); ++i) {
      // Every '%' in the output starts an escape, so one in the last two places marks an escape
      // that was cut.
      if (head.at(head.size() - i) == '%') {
        head.chop(i);
        break;
      }
    }
    // Continuation bytes go first and then their lead byte, so a multi-byte character at the cut
    // is dropped whole, even a complete one.
    while (!head.isEmpty() && (static_cast<unsigned char>(head.back()) & 0xC0) == 0x80) {
      head.chop(1);
    }
    if (!head.isEmpty() && static_cast<unsigned char>(head.back()) >= 0xC0) head.chop(1);
    out = head + '~' + hash;
  }
  return QString::fromUtf8(out);
}
