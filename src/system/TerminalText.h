#pragma once

#include <QString>

// Text from outside (window titles, class names, state names, identifiers) made safe to
// print on a terminal: control characters cannot move the cursor, change colours, set the
// title or end a line, and direction controls cannot reorder what follows.
class TerminalText {
 public:
  TerminalText() = delete;

  // Line breaks and tabs as \n, \r, \t; other controls below U+0100 as \xhh; line and
  // paragraph separators, bidirectional controls and unpaired surrogates as \uhhhh; the
  // backslash as \\ so that an escape in the output is never the text itself.
  static QString escaped(const QString& text);
  // JSON text with the characters JSON allows raw but a terminal may act on (controls
  // from U+007F to U+009F, line and paragraph separators, bidirectional controls) written
  // as \uhhhh escapes: it reads back as the same value.
  static QString visibleJson(const QString& json);
};
