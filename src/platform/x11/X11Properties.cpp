/*
 * Reads window properties in two steps and turns the raw bytes into numbers or cleaned text.
 * request only queues the question, so a caller can send several before take waits for each reply.
 * The converters accept the optional that take returns and answer a missing value or wrong format
 * with an empty result, so a failed read needs no separate check.
 */
#include "platform/x11/X11Properties.h"

#include <cstdlib>
#include <cstring>

namespace platform::x11 {

xcb_get_property_cookie_t X11Properties::request(xcb_connection_t* c, xcb_window_t window,
                                                 xcb_atom_t property, std::uint32_t maxBytes,
                                                 xcb_atom_t type) {
  // The protocol counts in 32-bit units, so the limit is rounded up: 10 bytes become 3 units, and
  // up to 12 bytes can arrive.
  return xcb_get_property(c, 0, window, property, type, 0, (maxBytes + 3) / 4);
}

std::optional<X11Properties::Value> X11Properties::take(xcb_connection_t* c,
                                                        xcb_get_property_cookie_t cookie,
                                                        bool* badWindow) {
  xcb_generic_error_t* error = nullptr;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, &error);
  // Written on success too, as false, and read from the error before that is freed.
  if (badWindow) *badWindow = error && error->error_code == XCB_WINDOW;
  std::free(error);
  if (!reply) return std::nullopt;
  std::optional<Value> result;
  // Type None means the window has no such property.
  if (reply->type != XCB_ATOM_NONE &&
      (reply->format == 8 || reply->format == 16 || reply->format == 32)) {
    Value v;
    v.type = reply->type;
    v.format = reply->format;
    const int length = xcb_get_property_value_length(reply);
    if (length > 0) {
      v.data = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
    }
    // Also true when a nonempty property has another type than requested: the server then reports
    // its real type and size but sends no data.
    v.truncated = reply->bytes_after > 0;
    result = std::move(v);
  }
  std::free(reply);
  return result;
}

std::vector<std::uint32_t> X11Properties::cardinals(const std::optional<Value>& value) {
  std::vector<std::uint32_t> items;
  if (!value || value->format != 32) return items;
  // Division drops an incomplete last item, so 10 bytes give 2 values.
  items.resize(static_cast<std::size_t>(value->data.size()) / 4);
  if (!items.empty()) std::memcpy(items.data(), value->data.constData(), items.size() * 4);
  return items;
}

std::optional<std::uint32_t> X11Properties::cardinal(const std::optional<Value>& value) {
  const std::vector<std::uint32_t> items = cardinals(value);
  if (items.empty()) return std::nullopt;
  return items.front();
}

QString X11Properties::clean(const QString& text, int maxChars) {
  QString out;
  out.reserve(std::min<qsizetype>(text.size(), maxChars));
  for (const QChar ch : text) {
    // The limit counts UTF-16 units kept, not characters skipped. With maxChars 4, three letters
    // and an emoji would end on its first half, which is removed below.
    if (out.size() >= maxChars) break;
    const QChar::Category cat = ch.category();
    if (cat == QChar::Other_Control || cat == QChar::Other_Format) continue;
    if (ch == QChar::ReplacementCharacter) continue;
    out.append(ch);
  }
  // Do not end on half of a surrogate pair.
  if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
  return out;
}

// Invalid UTF-8 becomes replacement characters, which clean then drops.
static QString decode(const QByteArray& bytes, bool utf8) {
  return utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

QString X11Properties::text(const std::optional<Value>& value, xcb_atom_t utf8, int maxChars) {
  if (!value || value->format != 8) return {};
  QByteArray bytes = value->data;
  const qsizetype nul = bytes.indexOf('\0');
  // Only the text before the first NUL counts; strings reads the later parts.
  if (nul >= 0) bytes.truncate(nul);
  return clean(decode(bytes, value->type == utf8), maxChars);
}

QStringList X11Properties::strings(const std::optional<Value>& value, xcb_atom_t utf8,
                                   int maxChars) {
  QStringList out;
  if (!value || value->format != 8) return out;
  const bool isUtf8 = value->type == utf8;
  // "a\0b\0" splits into "a", "b" and an empty part that is removed below. Empty parts in the
  // middle stay, so later strings keep their positions.
  for (const QByteArray& part : value->data.split('\0')) {
    if (out.size() >= 16) break;
    out.append(clean(decode(part, isUtf8), maxChars));
  }
  // A trailing NUL leaves an empty last part that is not a string of its own.
  if (!out.isEmpty() && out.back().isEmpty() && value->data.endsWith('\0')) out.removeLast();
  return out;
}

}  // namespace platform::x11
