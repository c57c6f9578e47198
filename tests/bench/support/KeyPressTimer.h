#pragma once

#include <xcb/xcb.h>

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

// A resident client of a private X server that presses keys through XTEST and times what
// follows: from the press request to the ConfigureNotify that gives a watched window a new
// size, and to the first _NET_MOVERESIZE_WINDOW request for that window (it listens on the
// root as the manager does), which splits the time into the answering client's part and
// the manager's. One connection for the whole run, so no client start-up lands in a figure.
class KeyPressTimer {
 public:
  // None, with `error` set, when the display cannot be reached or lacks XTEST.
  static std::unique_ptr<KeyPressTimer> open(const QString& display, QString* error);
  ~KeyPressTimer();
  KeyPressTimer(const KeyPressTimer&) = delete;
  KeyPressTimer& operator=(const KeyPressTimer&) = delete;

  // Follows the window's size from now on (StructureNotify on it, from this connection).
  bool watch(xcb_window_t window, QString* error);
  struct Timing {
    double resized = 0;             // ms from the press request to the new size's notice
    std::optional<double> request;  // ms to the first move-resize request for the window
  };
  // Presses Alt, holds it, presses the digit key (1..9) and waits for a ConfigureNotify of
  // the watched window with another size than it had, then releases both: the times count
  // from the digit's press; none when `timeout` passes first.
  std::optional<Timing> pressAltDigit(int digit, std::chrono::milliseconds timeout);
  // Returns once the watched window has had no ConfigureNotify for `quiet` (at most
  // `timeout`): the changes a press set off are over before the next press.
  void settle(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);

 private:
  using Clock = std::chrono::steady_clock;
  explicit KeyPressTimer(xcb_connection_t* connection);
  // Reads what the server sent until `until`; true as soon as the watched window's size
  // changed (then `at` holds the arrival time), false at the deadline.
  bool readUntilResized(Clock::time_point until, Clock::time_point* at);
  xcb_atom_t moveResize_ = XCB_ATOM_NONE;
  std::optional<Clock::time_point> requested_;
  void fakeKey(std::uint8_t type, xcb_keycode_t key);

  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  std::uint16_t width_ = 0, height_ = 0;
  Clock::time_point lastConfigure_;
  xcb_keycode_t alt_ = 0;
  xcb_keycode_t digits_[9] = {};
};
