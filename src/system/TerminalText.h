#pragma once

#include <QString>

// Text from outside (window titles, class names, state names) made safe to print on a
// terminal: control characters cannot move the cursor, change colours or end a line, and
// direction overrides cannot reorder what follows. Each such character is written as a
// visible escape (\n, \t, \r, \e, \xHH, \uHHHH), and a backslash as \\, so the output
// says exactly what the text held.
class TerminalText {
 public:
  TerminalText() = delete;

  static QString escaped(const QString& text);
};
