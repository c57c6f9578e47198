#pragma once

#include <xcb/xcb.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::x11 {

// Bounded readers of window properties. Properties are written by other programs: every
// read asks for at most a fixed number of bytes, and the decoders accept any content.
class X11Properties {
 public:
  // Largest property read for text and small lists, and for icons.
  static constexpr std::uint32_t kTextLimit = 4096;
  static constexpr std::uint32_t kIconLimit = 4 * 1024 * 1024;

  struct Value {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    QByteArray data;
    bool truncated = false;
  };

  static xcb_get_property_cookie_t request(xcb_connection_t* c, xcb_window_t window,
                                           xcb_atom_t property, std::uint32_t maxBytes = kTextLimit,
                                           xcb_atom_t type = XCB_ATOM_ANY);
  // The value, or none when the property is missing. `badWindow` is set when the window
  // no longer exists.
  static std::optional<Value> take(xcb_connection_t* c, xcb_get_property_cookie_t cookie,
                                   bool* badWindow = nullptr);

  // 32-bit items of a format-32 value; empty for any other format.
  static std::vector<std::uint32_t> cardinals(const std::optional<Value>& value);
  static std::optional<std::uint32_t> cardinal(const std::optional<Value>& value);
  // Text of a STRING (Latin-1) or UTF8_STRING value, up to the first NUL, with control
  // characters removed and at most `maxChars` characters.
  static QString text(const std::optional<Value>& value, xcb_atom_t utf8, int maxChars = 255);
  // The NUL-separated strings of a value (WM_CLASS: instance, class), each cleaned as text.
  static QStringList strings(const std::optional<Value>& value, xcb_atom_t utf8,
                             int maxChars = 255);
  // Removes control characters and bounds the length of text from another program.
  static QString clean(const QString& text, int maxChars);
};

}  // namespace platform::x11
