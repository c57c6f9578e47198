#pragma once

#include <cstddef>
#include <functional>

#include "core/WindowStateList.h"

// The JSON form of `paneward states --json`, written a piece at a time as it is made, so
// that neither a document tree nor the whole text is ever held: the memory of the listing
// stays that of the store itself, and its time linear in the states.
//
// The text is byte for byte what QJsonDocument::toJson(QJsonDocument::Indented) wrote for
// the listing's object, with TerminalText::visibleJson's escapes applied: an object of
// lists in the order a QJsonObject keeps its keys, each list an array of state objects
// (keys in that order too), four spaces a level; text escaped as that writer escapes it
// (quote, backslash, \b \f \n \r \t, other controls below U+0020 and unpaired surrogates
// as \uhhhh), and the characters JSON allows raw but a terminal acts on (U+007F to U+009F,
// line and paragraph separators, direction controls) as \uhhhh; whole numbers up to 2^53
// as integers, other numbers in their shortest form, one that is not finite as null. A shortcut
// reads in words, whatever the user chose to see, each text made once per key and modifiers.
class StatesJson {
 public:
  StatesJson() = delete;

  // Takes the next piece of the text; false stops the writing.
  using Sink = std::function<bool(const char* data, std::size_t size)>;

  // Writes the document; false when the sink refused a piece.
  static bool write(const WindowStateViews& states, const Sink& sink);

 private:
  struct Writer;
};
