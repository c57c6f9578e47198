/*
 * Times a faked Alt+digit press on an X display, from the flush of the digit's press to the first
 * size change of one window. open() prepares the connection, keycodes and event selection; watch()
 * must then name the window and record its size before pressAltDigit() can see a change. Both
 * pressAltDigit() and settle() read events through readUntilResized(), which keeps the last size
 * and the time of the last configure notice in members, so a wait continues from what the one
 * before it saw.
 */
#include "KeyPressTimer.h"

#include <poll.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <thread>

namespace {

constexpr xcb_keysym_t kAltLeft = 0xffe9;
constexpr auto kAltHeld = std::chrono::milliseconds(5);

}  // namespace

std::unique_ptr<KeyPressTimer> KeyPressTimer::open(const QString& display, QString* error) {
  xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    *error = QStringLiteral("cannot open the display %1").arg(display);
    return nullptr;
  }
  // From here the timer owns the connection, so the error returns below close it through the
  // destructor.
  std::unique_ptr<KeyPressTimer> timer(new KeyPressTimer(c));
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
  if (!xtest || !xtest->present) {
    *error = QStringLiteral("the display %1 has no XTEST extension").arg(display);
    return nullptr;
  }
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
  auto keycodeOf = [symbols](xcb_keysym_t sym) {
    xcb_keycode_t* codes = symbols ? xcb_key_symbols_get_keycode(symbols, sym) : nullptr;
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    return code;
  };
  timer->alt_ = keycodeOf(kAltLeft);
  // A digit's keysym is its character code: d = 3 looks up 0x33 and fills digits_[2]. A digit
  // without a key stays 0, and pressAltDigit() turns it down.
  for (int d = 1; d <= 9; ++d) timer->digits_[d - 1] = keycodeOf(xcb_keysym_t('0' + d));
  if (symbols) xcb_key_symbols_free(symbols);
  static const char kMoveResize[] = "_NET_MOVERESIZE_WINDOW";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kMoveResize - 1, kMoveResize), nullptr);
  if (atom) timer->moveResize_ = atom->atom;
  std::free(atom);
  // Client messages to the root for the manager reach every client that listens there.
  const std::uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, timer->root_, XCB_CW_EVENT_MASK, &rootMask);
  if (timer->alt_ == 0 || timer->digits_[0] == 0) {
    *error = QStringLiteral("the keyboard map of %1 has no Alt_L or no digit keys").arg(display);
    return nullptr;
  }
  return timer;
}

KeyPressTimer::KeyPressTimer(xcb_connection_t* connection)
    : connection_(connection),
      root_(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root) {}

KeyPressTimer::~KeyPressTimer() { xcb_disconnect(connection_); }

bool KeyPressTimer::watch(xcb_window_t window, QString* error) {
  // Events are selected before the size is read, so a resize after the reading is sure to bring a
  // notice.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
  xcb_get_geometry_reply_t* g =
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
  if (!g) {
    *error = QStringLiteral("the window 0x%1 is gone").arg(window, 0, 16);
    return false;
  }
  window_ = window;
  width_ = g->width;
  height_ = g->height;
  std::free(g);
  return true;
}

void KeyPressTimer::fakeKey(std::uint8_t type, xcb_keycode_t key) {
  xcb_test_fake_input(connection_, type, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
}

std::optional<KeyPressTimer::Timing> KeyPressTimer::pressAltDigit(
    int digit, std::chrono::milliseconds timeout) {
  if (digit < 1 || digit > 9 || digits_[digit - 1] == 0) return std::nullopt;
  const xcb_keycode_t key = digits_[digit - 1];
  // Alt goes down first and is held a moment, as a hand holds it: the chord is complete, and
  // the hot key fires, when the digit goes down. That request starts the clock.
  fakeKey(XCB_KEY_PRESS, alt_);
  // The round trip makes the server take the Alt press before the hold starts; left in xcb's
  // buffer, it would go out together with the digit.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  std::this_thread::sleep_for(kAltHeld);
  fakeKey(XCB_KEY_PRESS, key);
  requested_.reset();
  const Clock::time_point sent = Clock::now();
  xcb_flush(connection_);
  Clock::time_point at;
  const bool resized = readUntilResized(sent + timeout, &at);
  // The keys come up once the window has answered, as a hand lets go after the press.
  fakeKey(XCB_KEY_RELEASE, key);
  fakeKey(XCB_KEY_RELEASE, alt_);
  xcb_flush(connection_);
  if (!resized) return std::nullopt;
  auto ms = [sent](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - sent).count();
  };
  Timing timing;
  timing.resized = ms(at);
  if (requested_) timing.request = ms(*requested_);
  return timing;
}

// Each configure notice, even of a plain move, restarts the quiet span: with quiet at 50 ms, a
// notice at 30 ms moves the end to 80 ms, but never past the deadline.
void KeyPressTimer::settle(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  lastConfigure_ = Clock::now();
  for (;;) {
    const Clock::time_point calm = lastConfigure_ + quiet;
    if (calm <= Clock::now() || deadline <= Clock::now()) return;
    Clock::time_point at;
    readUntilResized(std::min(calm, deadline), &at);
  }
}

bool KeyPressTimer::readUntilResized(Clock::time_point until, Clock::time_point* at) {
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      const Clock::time_point arrived = Clock::now();
      bool resized = false;
      // The mask drops the bit that marks events sent by another client, so those count as well.
      if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->type == moveResize_ && message->window == window_ && !requested_)
          requested_ = arrived;
      }
      if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (notify->window == window_) {
          lastConfigure_ = arrived;
          // From 400x300, a move alone gives false, a change to 360x270 gives true, and a repeated
          // notice of 360x270 gives false because the stored size has followed.
          resized = notify->width != width_ || notify->height != height_;
          width_ = notify->width;
          height_ = notify->height;
        }
      }
      std::free(event);
      if (resized) {
        *at = arrived;
        return true;
      }
    }
    if (xcb_connection_has_error(connection_)) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // The count is cut to whole milliseconds, so the poll adds one: with 2.7 ms left it waits up
    // to 3 ms and does not spin through the last fraction.
    if (left < 0) return false;
    pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&p, 1, int(left) + 1);
  }
}
