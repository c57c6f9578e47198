#pragma once

#include <QString>

// The rule for window state names, wherever a name comes in (the popovers' fields, the
// store file, the scripting call) and wherever one is shown.
//
// A name is kept without control characters and without the marks that embed, override or
// isolate the direction of text (they would make "evil" read as "live" in a menu); a tab or
// a line break becomes a space, so that the words it separated stay apart. Letters of every
// script, right-to-left ones included, are kept as they are. A name is at most kMaxBytes
// long in UTF-8, cut between characters (never inside a character or a combining sequence).
class WindowStateNameRule {
 public:
  // The one limit of a name's length: what the popovers' fields take, the scripting call
  // accepts and a name read from the store file keeps.
  static constexpr int kMaxBytes = 4096;
  // What the menu, the popovers and the listing show for a blank name.
  static inline const QString kPlaceholder = QStringLiteral("(no name)");

  // The name as it is kept: without the hidden characters, cut to kMaxBytes. A null name
  // stays null.
  static QString sanitized(const QString& name);
  // The name without the hidden characters (tab and line breaks as spaces), not cut.
  static QString withoutHiddenCharacters(const QString& name);
  // The longest start of `name` of at most `maxBytes` bytes of UTF-8 that ends between
  // two characters.
  static QString truncated(const QString& name, int maxBytes = kMaxBytes);
  // Whether `name` is at most kMaxBytes long in UTF-8.
  static bool fitsLimit(const QString& name);
  // Whether a character is one that names never keep: C0 and C1 controls, the direction
  // embeddings, overrides and isolates, the left-to-right, right-to-left and Arabic letter
  // marks, and unpaired surrogates.
  static bool isHiddenCharacter(char32_t c);
  // Whether a name shows nothing: null, empty, or only white space and invisible
  // formatting characters.
  static bool isBlank(const QString& name);
  // What to show for a name: the placeholder for a blank one, otherwise the name.
  static QString displayName(const QString& name);
};
