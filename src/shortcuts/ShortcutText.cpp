/*
 * Turns a key code and a mask of modifier bits into text or a Qt key sequence. Word text and glyph
 * text are parallel routes: each writes the modifiers in a fixed order, looks the key up in its
 * own fixed table, and falls back to the current keyboard layout for keys the table lacks. One
 * process-wide switch decides which route the display calls take. The key sequence uses the same
 * named-key table as the word text, so both agree on which keys have names and which are on the
 * keypad.
 */
#include "shortcuts/ShortcutText.h"

#include "platform/Platform.h"

namespace {

// The keys that have a name rather than a character: the toolkit key the key delivers on
// a Linux keyboard, and whether it is on the keypad. Help is the PC Insert key and keypad
// Clear the PC NumLock key, which is where those keys sit.
struct NamedKey {
  // Widened to 64 bits when compared, so a larger code never matches by its low bits alone.
  std::uint16_t keyCode;
  Qt::Key key;
  // Makes keyName() and keySequence() add Qt::KeypadModifier, which tells keypad 1 (code 83) from
  // the 1 of the main row, since both are Qt::Key_1.
  bool keypad;
};

// Each key code appears once; the search takes the first match, so a second entry for a code would
// have no effect. A code left out here is named by what it types on the layout.
constexpr NamedKey kNamedKeys[] = {
    {36, Qt::Key_Return, false},     {48, Qt::Key_Tab, false},      {49, Qt::Key_Space, false},
    {51, Qt::Key_Backspace, false},  {53, Qt::Key_Escape, false},   {64, Qt::Key_F17, false},
    {65, Qt::Key_Period, true},      {67, Qt::Key_Asterisk, true},  {69, Qt::Key_Plus, true},
    {71, Qt::Key_NumLock, false},    {72, Qt::Key_VolumeUp, false}, {73, Qt::Key_VolumeDown, false},
    {74, Qt::Key_VolumeMute, false}, {75, Qt::Key_Slash, true},     {76, Qt::Key_Enter, true},
    {78, Qt::Key_Minus, true},       {79, Qt::Key_F18, false},      {80, Qt::Key_F19, false},
    {81, Qt::Key_Equal, true},       {82, Qt::Key_0, true},         {83, Qt::Key_1, true},
    {84, Qt::Key_2, true},           {85, Qt::Key_3, true},         {86, Qt::Key_4, true},
    {87, Qt::Key_5, true},           {88, Qt::Key_6, true},         {89, Qt::Key_7, true},
    {90, Qt::Key_F20, false},        {91, Qt::Key_8, true},         {92, Qt::Key_9, true},
    {96, Qt::Key_F5, false},         {97, Qt::Key_F6, false},       {98, Qt::Key_F7, false},
    {99, Qt::Key_F3, false},         {100, Qt::Key_F8, false},      {101, Qt::Key_F9, false},
    {103, Qt::Key_F11, false},       {105, Qt::Key_F13, false},     {106, Qt::Key_F16, false},
    {107, Qt::Key_F14, false},       {109, Qt::Key_F10, false},     {110, Qt::Key_Menu, false},
    {111, Qt::Key_F12, false},       {113, Qt::Key_F15, false},     {114, Qt::Key_Insert, false},
    {115, Qt::Key_Home, false},      {116, Qt::Key_PageUp, false},  {117, Qt::Key_Delete, false},
    {118, Qt::Key_F4, false},        {119, Qt::Key_End, false},     {120, Qt::Key_F2, false},
    {121, Qt::Key_PageDown, false},  {122, Qt::Key_F1, false},      {123, Qt::Key_Left, false},
    {124, Qt::Key_Right, false},     {125, Qt::Key_Down, false},    {126, Qt::Key_Up, false},
};

// Like the glyph table, the whole key code is looked up, not its low 16 bits.
const NamedKey* namedKey(std::uint64_t keyCode) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.keyCode == keyCode) return &named;
  }
  // Null sends the caller to the keyboard layout for the key.
  return nullptr;
}

// Command becomes Meta, Qt's name for the Super key on Linux. Bits other than these four are
// dropped.
Qt::KeyboardModifiers toolkitModifiers(std::uint64_t m) {
  Qt::KeyboardModifiers qt;
  if (m & platform::kModifierShift) qt |= Qt::ShiftModifier;
  if (m & platform::kModifierControl) qt |= Qt::ControlModifier;
  if (m & platform::kModifierOption) qt |= Qt::AltModifier;
  if (m & platform::kModifierCommand) qt |= Qt::MetaModifier;
  return qt;
}

// Narrows a code for the layout lookup, which takes 16 bits. For example 0x10024 matches no table
// entry, yet is looked up on the layout as 0x24 (36).
std::uint16_t low16(std::uint64_t keyCode) { return static_cast<std::uint16_t>(keyCode & 0xFFFF); }

}  // namespace

QString ShortcutText::displayText(std::uint64_t keyCode, std::uint64_t modifierFlags) {
  // The switch is read on every call, so text fetched earlier keeps its old form until the caller
  // asks again.
  return showsSymbols() ? fromKeyCode(keyCode, modifierFlags) : wordText(keyCode, modifierFlags);
}

QString ShortcutText::displayModifiers(std::uint64_t modifierFlags) {
  return showsSymbols() ? modifierGlyphs(modifierFlags) : modifierWords(modifierFlags);
}

namespace {
// The getter and the setter share this one variable through the returned reference.
bool& symbolsSwitch() {
  static bool symbols = false;
  return symbols;
}
}  // namespace

bool ShortcutText::showsSymbols() { return symbolsSwitch(); }

void ShortcutText::setShowsSymbols(bool symbols) { symbolsSwitch() = symbols; }

QString ShortcutText::wordText(std::uint64_t keyCode, std::uint64_t modifierFlags) {
  QString text = modifierWords(modifierFlags);
  const QString key = keyName(keyCode);
  if (key.isEmpty()) {
    // With no modifiers either, the text is already empty and chop() leaves it empty.
    text.chop(1);  // the last "+"
    return text;
  }
  return text + key;
}

// Every word carries its own "+", so wordText() can append the key directly. Its chop(1) relies on
// that separator being exactly one character.
QString ShortcutText::modifierWords(std::uint64_t m) {
  QString text;
  if (m & platform::kModifierControl) text += QStringLiteral("Ctrl+");
  if (m & platform::kModifierOption) text += QStringLiteral("Alt+");
  if (m & platform::kModifierShift) text += QStringLiteral("Shift+");
  if (m & platform::kModifierCommand) text += QStringLiteral("Super+");
  return text;
}

QString ShortcutText::keyName(std::uint64_t keyCode) {
  if (const NamedKey* named = namedKey(keyCode)) {
    // The keypad modifier is what puts "Num+" in front: code 83 gives "Num+1", not "1".
    const QKeyCombination key(named->keypad ? Qt::KeypadModifier : Qt::NoModifier, named->key);
    return QKeySequence(key).toString(QKeySequence::NativeText);
  }
  return forRawKeyCode(low16(keyCode));
}

QKeySequence ShortcutText::keySequence(std::uint64_t keyCode, std::uint64_t modifierFlags) {
  Qt::KeyboardModifiers modifiers = toolkitModifiers(modifierFlags);
  Qt::Key key;
  if (const NamedKey* named = namedKey(keyCode)) {
    key = named->key;
    if (named->keypad) modifiers |= Qt::KeypadModifier;
  } else {
    // The toolkit key of the character the key types on the current layout.
    const QKeySequence typed = QKeySequence::fromString(forRawKeyCode(low16(keyCode)));
    // Also guards the next line, which reads the first combination and needs one to exist.
    if (typed.isEmpty()) return {};
    // Only the key is taken from the parsed text; the modifiers come from modifierFlags alone.
    key = typed[0].key();
  }
  return QKeySequence(QKeyCombination(modifiers, key));
}

// The order is fixed by these tests, not by the mask, and there is no separator, so fromKeyCode()
// has nothing to trim when the key has no text.
QString ShortcutText::modifierGlyphs(std::uint64_t m) {
  QString text;
  if (m & platform::kModifierControl) text += QChar(0x2303);
  if (m & platform::kModifierOption) text += QChar(0x2325);
  if (m & platform::kModifierShift) text += QChar(0x21E7);
  if (m & platform::kModifierCommand) text += QChar(0x2318);
  return text;
}

// An empty result is the signal for fromKeyCode() to ask the layout, so no listed key may return
// empty text. Keypad digits are not listed: code 83 gets its glyph text from the layout, without
// the "Num+" of the word text.
QString ShortcutText::keyTextFromTable(std::uint64_t k) {
  switch (k) {
    case 36:
      return QString(QChar(0x21A9));
    case 48:
      return QString(QChar(0x21E5));
    case 49:
      return QStringLiteral("Space");
    case 51:
      return QString(QChar(0x232B));
    case 53:
      return QString(QChar(0x238B));
    case 64:
      return QStringLiteral("F17");
    case 71:
      return QString(QChar(0x2327));
    case 76:
      return QString(QChar(0x2305));
    case 79:
      return QStringLiteral("F18");
    case 80:
      return QStringLiteral("F19");
    case 90:
      return QStringLiteral("F20");
    case 96:
      return QStringLiteral("F5");
    case 97:
      return QStringLiteral("F6");
    case 98:
      return QStringLiteral("F7");
    case 99:
      return QStringLiteral("F3");
    case 100:
      return QStringLiteral("F8");
    case 101:
      return QStringLiteral("F9");
    case 103:
      return QStringLiteral("F11");
    case 105:
      return QStringLiteral("F13");
    case 106:
      return QStringLiteral("F16");
    case 107:
      return QStringLiteral("F14");
    case 109:
      return QStringLiteral("F10");
    case 111:
      return QStringLiteral("F12");
    case 113:
      return QStringLiteral("F15");
    case 114:
      // U+20DD is a combining circle that encloses the character before it, so the question mark
      // has to come first.
      return QStringLiteral("?") + QChar(0x20DD);
    case 115:
      return QString(QChar(0x2196));
    case 116:
      return QString(QChar(0x21DE));
    case 117:
      return QString(QChar(0x2326));
    case 118:
      return QStringLiteral("F4");
    case 119:
      return QString(QChar(0x2198));
    case 120:
      return QStringLiteral("F2");
    case 121:
      return QString(QChar(0x21DF));  // Page Down, the partner of Page Up's glyph
    case 122:
      return QStringLiteral("F1");
    case 123:
      return QString(QChar(0x2190));
    case 124:
      return QString(QChar(0x2192));
    case 125:
      return QString(QChar(0x2193));
    case 126:
      return QString(QChar(0x2191));
    default:
      return {};
  }
}

// The layout is asked afresh each time, so the result follows a change of layout.
QString ShortcutText::forRawKeyCode(std::uint16_t keyCode) {
  return platform::Platform::current().keyboardLayout().charactersForKeyCode(keyCode).toUpper();
}

QString ShortcutText::fromKeyCode(std::uint64_t keyCode, std::uint64_t modifierFlags) {
  QString key = keyTextFromTable(keyCode);
  // Code 123 with Control is found in the table and gives U+2303 U+2190. A key that neither the
  // table nor the layout can name leaves the modifier glyphs alone.
  if (key.isEmpty()) key = forRawKeyCode(low16(keyCode));
  return modifierGlyphs(modifierFlags) + key;
}
