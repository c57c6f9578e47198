#pragma once

#include <QString>
#include <cstdint>

// The text shown for a shortcut: modifier glyphs (Control, Option, Shift, Command, in
// that order), then the key's name from a fixed table, else what the key types on the
// current layout, upper-cased.
class ShortcutText {
 public:
  static QString fromKeyCode(std::uint64_t keyCode, std::uint64_t modifierFlags);
  static QString modifierGlyphs(std::uint64_t modifierFlags);
  // The fixed key text of a key code; empty for keys not in the table.
  static QString keyTextFromTable(std::uint64_t keyCode);
  // What the key types on the current layout without modifiers, upper-cased.
  static QString forRawKeyCode(std::uint16_t keyCode);
};
