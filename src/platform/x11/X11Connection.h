#pragma once

#include <xcb/xcb.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "platform/x11/X11Atoms.h"

class QSocketNotifier;

namespace platform::x11 {

// The backend's own connection to an X server, independent of the toolkit's platform
// plugin. Events are read on the main loop through a socket notifier and handed to the
// listeners in arrival order. When the connection breaks, the broken handler runs once.
class X11Connection : public QObject {
 public:
  using Listener = std::function<void(const xcb_generic_event_t* event)>;
  // The parts of the backend that select events on other programs' windows. The server
  // keeps one mask per window and connection: each part's wishes are joined.
  enum class Watcher { Displays, Windows };

  // Connects to `displayName` (the DISPLAY form; empty for $DISPLAY). None, with `error`
  // set, when the server cannot be reached.
  static std::unique_ptr<X11Connection> open(const QByteArray& displayName, QString* error);
  // Connects and disconnects at once, with no toolkit objects: whether `open` would work.
  static bool probe(const QByteArray& displayName, QString* error);
  ~X11Connection() override;

  xcb_connection_t* xcb() const { return connection_; }
  xcb_screen_t* screen() const { return screen_; }
  xcb_window_t root() const { return screen_->root; }
  // The number of the screen in use (the ".N" of the display name).
  int screenNumber() const { return screenNumber_; }
  const X11Atoms& atoms() const { return atoms_; }
  const QByteArray& displayName() const { return displayName_; }

  int addListener(Listener listener);
  void removeListener(int id);
  void setBrokenHandler(std::function<void()> handler) { brokenHandler_ = std::move(handler); }
  bool isBroken();

  // Whether the window manager lists `atom` in _NET_SUPPORTED (read once, refreshed when
  // the root property changes).
  bool wmSupports(xcb_atom_t atom);
  // Round trip: every request sent before has been handled by the server.
  void sync();
  void flush();
  // Hands every event that has arrived to the listeners.
  void dispatchEvents();
  // Selects `mask` on `window` for `watcher`, beside what the other watchers selected there;
  // a zero mask takes the watcher's selection away. Sends the request (unflushed) only when
  // the joined mask changes.
  void selectEvents(xcb_window_t window, Watcher watcher, std::uint32_t mask);

 private:
  X11Connection(xcb_connection_t* connection, xcb_screen_t* screen, QByteArray displayName);
  void scheduleQueuedEvents();
  void checkBroken();

  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
  int screenNumber_ = 0;
  QByteArray displayName_;
  X11Atoms atoms_;
  QSocketNotifier* notifier_ = nullptr;
  std::deque<xcb_generic_event_t*> pending_;
  std::map<int, Listener> listeners_;
  int nextListener_ = 1;
  std::function<void()> brokenHandler_;
  bool brokenReported_ = false;
  bool dispatching_ = false;
  bool queuedScheduled_ = false;
  bool supportedValid_ = false;
  std::vector<xcb_atom_t> supported_;
  std::map<xcb_window_t, std::map<Watcher, std::uint32_t>> selected_;
};

}  // namespace platform::x11
