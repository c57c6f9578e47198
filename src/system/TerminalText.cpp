/*
 * Rewrites characters that could act on a terminal as visible escapes. escaped handles free text
 * and also doubles backslashes. visibleJson handles finished JSON and leaves backslashes alone,
 * since they already belong to its escapes. Both use the same direction-control test and hex
 * formatting.
 */
#include "system/TerminalText.h"

namespace {

bool isBidiControl(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

QString hex(char16_t c, int digits) {
  return QStringLiteral("%1").arg(static_cast<uint>(c), digits, 16, QLatin1Char('0'));
}

}  // namespace

QString TerminalText::escaped(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    // A valid pair is copied as two units and skipped together, so a surrogate that reaches the
    // checks below is unpaired.
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text.at(i + 1).unicode())) {
      out += text.at(i);
      out += text.at(++i);
      continue;
    }
    // The continue statements in this switch move on to the next character of the loop, past the
    // range checks below.
    switch (c) {
      case u'\\':
        out += QStringLiteral("\\\\");
        continue;
      case u'\n':
        out += QStringLiteral("\\n");
        continue;
      case u'\r':
        out += QStringLiteral("\\r");
        continue;
      case u'\t':
        out += QStringLiteral("\\t");
        continue;
      default:
        break;
    }
    // The escape character 0x1B, for example, comes out as \x1b.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      out += QStringLiteral("\\x") + hex(c, 2);
    } else if (c == 0x2028 || c == 0x2029 || isBidiControl(c) || QChar::isSurrogate(c)) {
      out += QStringLiteral("\\u") + hex(c, 4);
    } else {
      out += QChar(c);
    }
  }
  return out;
}

QString TerminalText::visibleJson(const QString& json) {
  QString out;
  out.reserve(json.size());
  for (const QChar ch : json) {
    const char16_t c = ch.unicode();
    // Outside strings JSON text is plain ASCII, so these appear only inside strings.
    if ((c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || isBidiControl(c)) {
      out += QStringLiteral("\\u") + hex(c, 4);
    } else {
      out += ch;
    }
  }
  return out;
}
