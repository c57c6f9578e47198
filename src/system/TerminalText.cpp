#include "system/TerminalText.h"

namespace {

// The characters that reorder the text around them (bidirectional embeddings, overrides,
// isolates and marks), and the line and paragraph separators.
bool isLayoutControl(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

QString hex(unsigned value, int digits) {
  return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString TerminalText::escaped(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text.at(i + 1).unicode())) {
      out += text.at(i);
      out += text.at(++i);
      continue;
    }
    switch (c) {
      case '\\':
        out += QLatin1String("\\\\");
        continue;
      case '\n':
        out += QLatin1String("\\n");
        continue;
      case '\t':
        out += QLatin1String("\\t");
        continue;
      case '\r':
        out += QLatin1String("\\r");
        continue;
      case 0x1B:
        out += QLatin1String("\\e");
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += QLatin1String("\\x") + hex(c, 2);
    } else if ((c >= 0x80 && c <= 0x9F) || isLayoutControl(c) || QChar::isSurrogate(c)) {
      // C1 controls (a lone 0x9B starts an escape sequence on some terminals), direction
      // controls, and halves of a surrogate pair standing alone.
      out += QLatin1String("\\u") + hex(c, 4);
    } else {
      out += QChar(c);
    }
  }
  return out;
}
