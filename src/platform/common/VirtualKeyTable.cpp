#include "platform/common/VirtualKeyTable.h"

#include <Qt>

#include "platform/KeyboardLayout.h"

namespace platform {
namespace {

// From the virtual-key to evdev table of the project notes, with US keysyms.
constexpr VirtualKeyTable::Entry kEntries[] = {
    {0, 30, Qt::Key_A, false, "a"},              // ANSI_A
    {1, 31, Qt::Key_S, false, "s"},              // ANSI_S
    {2, 32, Qt::Key_D, false, "d"},              // ANSI_D
    {3, 33, Qt::Key_F, false, "f"},              // ANSI_F
    {4, 35, Qt::Key_H, false, "h"},              // ANSI_H
    {5, 34, Qt::Key_G, false, "g"},              // ANSI_G
    {6, 44, Qt::Key_Z, false, "z"},              // ANSI_Z
    {7, 45, Qt::Key_X, false, "x"},              // ANSI_X
    {8, 46, Qt::Key_C, false, "c"},              // ANSI_C
    {9, 47, Qt::Key_V, false, "v"},              // ANSI_V
    {10, 86, Qt::Key_Less, false, "<"},          // ISO_Section
    {11, 48, Qt::Key_B, false, "b"},             // ANSI_B
    {12, 16, Qt::Key_Q, false, "q"},             // ANSI_Q
    {13, 17, Qt::Key_W, false, "w"},             // ANSI_W
    {14, 18, Qt::Key_E, false, "e"},             // ANSI_E
    {15, 19, Qt::Key_R, false, "r"},             // ANSI_R
    {16, 21, Qt::Key_Y, false, "y"},             // ANSI_Y
    {17, 20, Qt::Key_T, false, "t"},             // ANSI_T
    {18, 2, Qt::Key_1, false, "1"},              // ANSI_1
    {19, 3, Qt::Key_2, false, "2"},              // ANSI_2
    {20, 4, Qt::Key_3, false, "3"},              // ANSI_3
    {21, 5, Qt::Key_4, false, "4"},              // ANSI_4
    {22, 7, Qt::Key_6, false, "6"},              // ANSI_6
    {23, 6, Qt::Key_5, false, "5"},              // ANSI_5
    {24, 13, Qt::Key_Equal, false, "="},         // ANSI_Equal
    {25, 10, Qt::Key_9, false, "9"},             // ANSI_9
    {26, 8, Qt::Key_7, false, "7"},              // ANSI_7
    {27, 12, Qt::Key_Minus, false, "-"},         // ANSI_Minus
    {28, 9, Qt::Key_8, false, "8"},              // ANSI_8
    {29, 11, Qt::Key_0, false, "0"},             // ANSI_0
    {30, 27, Qt::Key_BracketRight, false, "]"},  // ANSI_RightBracket
    {31, 24, Qt::Key_O, false, "o"},             // ANSI_O
    {32, 22, Qt::Key_U, false, "u"},             // ANSI_U
    {33, 26, Qt::Key_BracketLeft, false, "["},   // ANSI_LeftBracket
    {34, 23, Qt::Key_I, false, "i"},             // ANSI_I
    {35, 25, Qt::Key_P, false, "p"},             // ANSI_P
    {36, 28, Qt::Key_Return, false, "\r"},       // Return
    {37, 38, Qt::Key_L, false, "l"},             // ANSI_L
    {38, 36, Qt::Key_J, false, "j"},             // ANSI_J
    {39, 40, Qt::Key_Apostrophe, false, "'"},    // ANSI_Quote
    {40, 37, Qt::Key_K, false, "k"},             // ANSI_K
    {41, 39, Qt::Key_Semicolon, false, ";"},     // ANSI_Semicolon
    {42, 43, Qt::Key_Backslash, false, "\\"},    // ANSI_Backslash
    {43, 51, Qt::Key_Comma, false, ","},         // ANSI_Comma
    {44, 53, Qt::Key_Slash, false, "/"},         // ANSI_Slash
    {45, 49, Qt::Key_N, false, "n"},             // ANSI_N
    {46, 50, Qt::Key_M, false, "m"},             // ANSI_M
    {47, 52, Qt::Key_Period, false, "."},        // ANSI_Period
    {48, 15, Qt::Key_Tab, false, "\t"},          // Tab
    {49, 57, Qt::Key_Space, false, " "},         // Space
    {50, 41, Qt::Key_QuoteLeft, false, "`"},     // ANSI_Grave
    {51, 14, Qt::Key_Backspace, false, "\b"},    // Delete
    {53, 1, Qt::Key_Escape, false, "\x1b"},      // Escape
    {54, 126, Qt::Key_Meta, false, ""},          // RightCommand
    {55, 125, Qt::Key_Meta, false, ""},          // Command
    {56, 42, Qt::Key_Shift, false, ""},          // Shift
    {57, 58, Qt::Key_CapsLock, false, ""},       // CapsLock
    {58, 56, Qt::Key_Alt, false, ""},            // Option
    {59, 29, Qt::Key_Control, false, ""},        // Control
    {60, 54, Qt::Key_Shift, false, ""},          // RightShift
    {61, 100, Qt::Key_Alt, false, ""},           // RightOption
    {62, 97, Qt::Key_Control, false, ""},        // RightControl
    {63, 464, 0, false, ""},                     // Function
    {64, 187, Qt::Key_F17, false, ""},           // F17
    {65, 83, Qt::Key_Period, true, "."},         // ANSI_KeypadDecimal
    {67, 55, Qt::Key_Asterisk, true, "*"},       // ANSI_KeypadMultiply
    {69, 78, Qt::Key_Plus, true, "+"},           // ANSI_KeypadPlus
    {71, 69, Qt::Key_Clear, true, ""},           // ANSI_KeypadClear
    {72, 115, Qt::Key_VolumeUp, false, ""},      // VolumeUp
    {73, 114, Qt::Key_VolumeDown, false, ""},    // VolumeDown
    {74, 113, Qt::Key_VolumeMute, false, ""},    // Mute
    {75, 98, Qt::Key_Slash, true, "/"},          // ANSI_KeypadDivide
    {76, 96, Qt::Key_Enter, true, "\x03"},       // ANSI_KeypadEnter
    {78, 74, Qt::Key_Minus, true, "-"},          // ANSI_KeypadMinus
    {79, 188, Qt::Key_F18, false, ""},           // F18
    {80, 189, Qt::Key_F19, false, ""},           // F19
    {81, 117, Qt::Key_Equal, true, "="},         // ANSI_KeypadEquals
    {82, 82, Qt::Key_0, true, "0"},              // ANSI_Keypad0
    {83, 79, Qt::Key_1, true, "1"},              // ANSI_Keypad1
    {84, 80, Qt::Key_2, true, "2"},              // ANSI_Keypad2
    {85, 81, Qt::Key_3, true, "3"},              // ANSI_Keypad3
    {86, 75, Qt::Key_4, true, "4"},              // ANSI_Keypad4
    {87, 76, Qt::Key_5, true, "5"},              // ANSI_Keypad5
    {88, 77, Qt::Key_6, true, "6"},              // ANSI_Keypad6
    {89, 71, Qt::Key_7, true, "7"},              // ANSI_Keypad7
    {90, 190, Qt::Key_F20, false, ""},           // F20
    {91, 72, Qt::Key_8, true, "8"},              // ANSI_Keypad8
    {92, 73, Qt::Key_9, true, "9"},              // ANSI_Keypad9
    {93, 124, 0, false, ""},                     // JIS_Yen
    {94, 89, 0, false, ""},                      // JIS_Underscore
    {95, 95, 0, false, ""},                      // JIS_KeypadComma
    {96, 63, Qt::Key_F5, false, ""},             // F5
    {97, 64, Qt::Key_F6, false, ""},             // F6
    {98, 65, Qt::Key_F7, false, ""},             // F7
    {99, 61, Qt::Key_F3, false, ""},             // F3
    {100, 66, Qt::Key_F8, false, ""},            // F8
    {101, 67, Qt::Key_F9, false, ""},            // F9
    {102, 123, 0, false, ""},                    // JIS_Eisu
    {103, 87, Qt::Key_F11, false, ""},           // F11
    {104, 122, 0, false, ""},                    // JIS_Kana
    {105, 183, Qt::Key_F13, false, ""},          // F13
    {106, 186, Qt::Key_F16, false, ""},          // F16
    {107, 184, Qt::Key_F14, false, ""},          // F14
    {109, 68, Qt::Key_F10, false, ""},           // F10
    {110, 127, Qt::Key_Menu, false, ""},         // ContextualMenu
    {111, 88, Qt::Key_F12, false, ""},           // F12
    {113, 185, Qt::Key_F15, false, ""},          // F15
    {114, 110, Qt::Key_Insert, false, ""},       // Help
    {115, 102, Qt::Key_Home, false, ""},         // Home
    {116, 104, Qt::Key_PageUp, false, ""},       // PageUp
    {117, 111, Qt::Key_Delete, false, ""},       // ForwardDelete
    {118, 62, Qt::Key_F4, false, ""},            // F4
    {119, 107, Qt::Key_End, false, ""},          // End
    {120, 60, Qt::Key_F2, false, ""},            // F2
    {121, 109, Qt::Key_PageDown, false, ""},     // PageDown
    {122, 59, Qt::Key_F1, false, ""},            // F1
    {123, 105, Qt::Key_Left, false, ""},         // LeftArrow
    {124, 106, Qt::Key_Right, false, ""},        // RightArrow
    {125, 108, Qt::Key_Down, false, ""},         // DownArrow
    {126, 103, Qt::Key_Up, false, ""},           // UpArrow
};

}  // namespace

const VirtualKeyTable::Entry* VirtualKeyTable::fromKeyCode(std::uint16_t keyCode) {
  for (const Entry& e : kEntries) {
    if (e.keyCode == keyCode) return &e;
  }
  return nullptr;
}

const VirtualKeyTable::Entry* VirtualKeyTable::fromEvdev(std::uint16_t evdevCode) {
  for (const Entry& e : kEntries) {
    if (e.evdevCode == evdevCode) return &e;
  }
  return nullptr;
}

const VirtualKeyTable::Entry* VirtualKeyTable::fromQtKey(int qtKey, bool keypad) {
  if (qtKey == 0) return nullptr;
  if (qtKey == Qt::Key_Backtab) qtKey = Qt::Key_Tab;
  // The left-hand modifier keys come first in the table, so they win over the right.
  for (const Entry& e : kEntries) {
    if (e.qtKey == qtKey && e.keypad == keypad) return &e;
  }
  // Keys that some toolkits report without the keypad flag.
  for (const Entry& e : kEntries) {
    if (e.qtKey == qtKey) return &e;
  }
  return nullptr;
}

std::uint64_t VirtualKeyTable::modifierFlagsFromQt(int qtModifiers) {
  std::uint64_t flags = 0;
  if (qtModifiers & Qt::ShiftModifier) flags |= kModifierShift;
  if (qtModifiers & Qt::ControlModifier) flags |= kModifierControl;
  if (qtModifiers & Qt::AltModifier) flags |= kModifierOption;
  if (qtModifiers & Qt::MetaModifier) flags |= kModifierCommand;
  return flags;
}

}  // namespace platform
