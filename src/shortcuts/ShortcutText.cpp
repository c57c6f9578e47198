#include "shortcuts/ShortcutText.h"

#include "platform/Platform.h"

QString ShortcutText::modifierGlyphs(std::uint64_t m) {
  QString text;
  if (m & platform::kModifierControl) text += QChar(0x2303);
  if (m & platform::kModifierOption) text += QChar(0x2325);
  if (m & platform::kModifierShift) text += QChar(0x21E7);
  if (m & platform::kModifierCommand) text += QChar(0x2318);
  return text;
}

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

QString ShortcutText::forRawKeyCode(std::uint16_t keyCode) {
  return platform::Platform::current().keyboardLayout().charactersForKeyCode(keyCode).toUpper();
}

QString ShortcutText::fromKeyCode(std::uint64_t keyCode, std::uint64_t modifierFlags) {
  QString key = keyTextFromTable(keyCode);
  if (key.isEmpty()) key = forRawKeyCode(static_cast<std::uint16_t>(keyCode & 0xFFFF));
  return modifierGlyphs(modifierFlags) + key;
}
