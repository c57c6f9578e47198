#include "core/WindowStateNameRule.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

// Controls that separate words: they become a space rather than vanish.
bool isSeparatingControl(char32_t c) {
  return c == U'\t' || c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 ||
         c == 0x2028 || c == 0x2029;
}

qsizetype utf8Length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

}  // namespace

bool WindowStateNameRule::isHiddenCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f || c == 0x061c || c == 0x2028 ||
         c == 0x2029 || (c >= 0xd800 && c <= 0xdfff);
}

QString WindowStateNameRule::withoutHiddenCharacters(const QString& name) {
  if (name.isNull()) return name;
  // Most names hold none (the separating controls are hidden characters too): they are
  // kept as they are, not copied. A surrogate, paired or not, takes the walk below.
  if (std::none_of(name.cbegin(), name.cend(),
                   [](QChar c) { return isHiddenCharacter(c.unicode()); }))
    return name;
  QString out;
  out.reserve(name.size());
  const QChar* p = name.constData();
  const QChar* end = p + name.size();
  while (p < end) {
    char32_t c = p->unicode();
    qsizetype units = 1;
    if (p->isHighSurrogate() && p + 1 < end && p[1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(p[0], p[1]);
      units = 2;
    }
    if (isSeparatingControl(c)) {
      out += QLatin1Char(' ');
    } else if (units == 2 || !isHiddenCharacter(c)) {
      out.append(p, units);
    }
    p += units;
  }
  // An empty result stays a name (not none).
  if (out.isNull()) out = QStringLiteral("");
  return out;
}

QString WindowStateNameRule::truncated(const QString& name, int maxBytes) {
  if (name.size() * 3 <= maxBytes) return name;  // no UTF-16 unit takes more than 3 bytes
  // The byte length of each start, walked by code point; a cut may only fall where a
  // grapheme ends, so an accent or a joined emoji is not split from its base.
  qsizetype bytes = 0;
  qsizetype fits = 0;  // UTF-16 units of the longest start within the limit
  const QChar* data = name.constData();
  for (qsizetype i = 0; i < name.size();) {
    char32_t c = data[i].unicode();
    qsizetype units = 1;
    if (data[i].isHighSurrogate() && i + 1 < name.size() && data[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(data[i], data[i + 1]);
      units = 2;
    } else if (data[i].isSurrogate()) {
      c = 0xfffd;  // what UTF-8 conversion writes for it
    }
    bytes += utf8Length(c);
    if (bytes > maxBytes) break;
    i += units;
    fits = i;
  }
  if (fits == name.size()) return name;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
  graphemes.setPosition(fits);
  if (!graphemes.isAtBoundary()) {
    const qsizetype previous = graphemes.toPreviousBoundary();
    fits = previous < 0 ? 0 : previous;
  }
  return name.left(fits);
}

bool WindowStateNameRule::fitsLimit(const QString& name) {
  // Every UTF-16 unit takes at least one byte: a long text is refused unconverted.
  return name.size() <= kMaxBytes && name.toUtf8().size() <= kMaxBytes;
}

QString WindowStateNameRule::sanitized(const QString& name) {
  return truncated(withoutHiddenCharacters(name));
}

bool WindowStateNameRule::isBlank(const QString& name) {
  return std::all_of(name.cbegin(), name.cend(), [](QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Format ||
           c.category() == QChar::Other_Control;
  });
}

QString WindowStateNameRule::displayName(const QString& name) {
  return isBlank(name) ? kPlaceholder : name;
}
