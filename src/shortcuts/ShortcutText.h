#pragma once

#include <QKeySequence>
#include <QString>
#include <cstdint>

// The text shown for a shortcut.
//
// Display text (what menus, the recorder, the settings window and the command line show):
// by default the words a Linux desktop uses, modifier words joined by "+" in the order
// Ctrl, Alt, Shift, Super, then the key ("Ctrl+Alt+Left", "Alt+1"); with the user default
// "ShortcutSymbols" on, the glyph text instead.
//
// Glyph text (what usage events carry, and the display text in symbol mode): modifier
// glyphs (Control, Option, Shift, Command, in that order), then the key's name from a
// fixed table, else what the key types on the current layout, upper-cased.
//
// Control is Ctrl, Option is Alt and Command is Super. Other modifier bits add nothing.
class ShortcutText {
 public:
  // The display text, in words or glyphs as the user default says.
  static QString displayText(std::uint64_t keyCode, std::uint64_t modifierFlags);
  // The display text of modifiers held without a key yet: "Ctrl+Alt+", or their glyphs.
  static QString displayModifiers(std::uint64_t modifierFlags);
  // Whether the display text is the glyph text: off unless set. The store's preferences set
  // it from the user default "ShortcutSymbols" when made and whenever that changes.
  static bool showsSymbols();
  static void setShowsSymbols(bool symbols);

  // The word text: the modifier words, then the key's name. A key that has no name and
  // types nothing gives the modifier words alone ("Ctrl+Alt").
  static QString wordText(std::uint64_t keyCode, std::uint64_t modifierFlags);
  // "Ctrl+", "Alt+", "Shift+", "Super+" for each modifier held, in that order.
  static QString modifierWords(std::uint64_t modifierFlags);
  // The key's name as Qt's native key-sequence text gives it for the key a Linux keyboard
  // delivers ("Left", "PgDown", "Backspace", "F13", "Num+1"), or for keys that type a
  // character, that character on the current layout, upper-cased.
  static QString keyName(std::uint64_t keyCode);
  // The toolkit's key sequence of a shortcut (what a menu item shows and answers), empty
  // when the key has no toolkit key.
  static QKeySequence keySequence(std::uint64_t keyCode, std::uint64_t modifierFlags);

  static QString fromKeyCode(std::uint64_t keyCode, std::uint64_t modifierFlags);
  static QString modifierGlyphs(std::uint64_t modifierFlags);
  // The fixed key text of a key code; empty for keys not in the table.
  static QString keyTextFromTable(std::uint64_t keyCode);
  // What the key types on the current layout without modifiers, upper-cased.
  static QString forRawKeyCode(std::uint16_t keyCode);
};
