#pragma once

#include <QString>

// Text from outside (a state's name, an application's identifier) made safe to print on a
// terminal: characters that could move the cursor, set the title, end or forge a line,
// or reorder what follows are shown as escapes instead.
class TerminalText {
 public:
  // Line breaks and tabs as \n, \r, \t; other controls below U+0100 as \xHH; line and
  // paragraph separators, bidirectional controls and unpaired surrogates as \uXXXX; the
  // backslash as \\ so that an escape in the output is never the text itself.
  static QString visible(const QString& text);
  // JSON text with the characters JSON allows raw but a terminal may act on (controls
  // from U+007F to U+009F, line and paragraph separators, bidirectional controls) written
  // as \uXXXX escapes: it reads back as the same value.
  static QString visibleJson(const QString& json);
};
