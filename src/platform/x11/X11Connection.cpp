/*
 * Owns one XCB connection and feeds its events into the Qt event loop. The socket notifier or a
 * queued zero timer calls dispatchEvents, which drains xcb into pending_, brings the state kept
 * here up to date and only then calls the listeners. That state is the cached list of what the
 * window manager supports and the event masks each watcher chose per window. Flushing, syncing and
 * both event paths also test the connection, so a break is noticed whichever happens next.
 */
#include "platform/x11/X11Connection.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/x11/X11Properties.h"

namespace platform::x11 {
namespace {

QString connectionErrorText(int code) {
  switch (code) {
    case XCB_CONN_ERROR:
      return QStringLiteral("the connection failed (socket, pipe or stream error)");
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return QStringLiteral("an extension is not supported");
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return QStringLiteral("out of memory");
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      return QStringLiteral("request too long");
    case XCB_CONN_CLOSED_PARSE_ERR:
      return QStringLiteral("the display name could not be parsed");
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return QStringLiteral("the display has no such screen");
    default:
      return QStringLiteral("error %1").arg(code);
  }
}

}  // namespace

bool X11Connection::probe(const QByteArray& displayName, QString* error) {
  xcb_connection_t* connection =
      xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr);
  const int code = xcb_connection_has_error(connection);
  // xcb_connect returns an object even when it fails, so it must be released in both cases, and
  // only after the error code was read.
  xcb_disconnect(connection);
  if (code != 0 && error) {
    const QString shown = displayName.isEmpty() ? qEnvironmentVariable("DISPLAY")
                                                : QString::fromLocal8Bit(displayName);
    *error =
        QStringLiteral("cannot open X11 display \"%1\": %2").arg(shown, connectionErrorText(code));
  }
  return code == 0;
}

std::unique_ptr<X11Connection> X11Connection::open(const QByteArray& displayName, QString* error) {
  int screenNumber = 0;
  xcb_connection_t* connection =
      xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
  const int code = xcb_connection_has_error(connection);
  const QString shown =
      displayName.isEmpty() ? qEnvironmentVariable("DISPLAY") : QString::fromLocal8Bit(displayName);
  if (code != 0) {
    if (error) {
      *error = QStringLiteral("cannot open X11 display \"%1\": %2")
                   .arg(shown, connectionErrorText(code));
    }
    xcb_disconnect(connection);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // The server lists its screens in order without random access: for screen number 1 the loop
  // takes one step. It stops early when the list ends, which the next test reports as a missing
  // screen.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem || !it.data) {
    if (error) *error = QStringLiteral("X11 display \"%1\" has no screen").arg(shown);
    xcb_disconnect(connection);
    return nullptr;
  }
  std::unique_ptr<X11Connection> result(
      new X11Connection(connection, it.data, shown.toLocal8Bit()));
  result->screenNumber_ = screenNumber;
  if (!result->atoms_.intern(connection)) {
    if (error) *error = QStringLiteral("X11 display \"%1\" does not answer").arg(shown);
    // The connection belongs to `result` by now; its destructor disconnects, so a call to
    // xcb_disconnect here would be a second one.
    return nullptr;
  }
  // Root properties tell about the active window, the client list and the manager.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection, result->root(), XCB_CW_EVENT_MASK, &mask);
  result->flush();
  return result;
}

X11Connection::X11Connection(xcb_connection_t* connection, xcb_screen_t* screen,
                             QByteArray displayName)
    : connection_(connection), screen_(screen), displayName_(std::move(displayName)) {
  notifier_ =
      new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { dispatchEvents(); });
  // Replies read while waiting for a request can pull events into xcb's queue without
  // the socket becoming readable again; look at the queue before the loop sleeps, and at
  // each pass of a loop that never sleeps (processEvents without waiting signals only
  // `awake`), or such events wait for the next unrelated one.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { scheduleQueuedEvents(); });
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { scheduleQueuedEvents(); });
  }
}

X11Connection::~X11Connection() {
  // xcb allocates events with malloc and hands them over, so those not yet dispatched are freed
  // here.
  for (xcb_generic_event_t* event : pending_) std::free(event);
  // The notifier watches the connection's file descriptor and has to go before xcb_disconnect
  // closes it.
  delete notifier_;
  notifier_ = nullptr;
  xcb_disconnect(connection_);
}

int X11Connection::addListener(Listener listener) {
  const int id = nextListener_++;
  listeners_[id] = std::move(listener);
  return id;
}

void X11Connection::removeListener(int id) { listeners_.erase(id); }

bool X11Connection::isBroken() { return xcb_connection_has_error(connection_) != 0; }

void X11Connection::checkBroken() {
  if (brokenReported_ || !isBroken()) return;
  brokenReported_ = true;
  // A socket closed by the other end stays readable, so an enabled notifier would fire on every
  // pass of the loop.
  if (notifier_) notifier_->setEnabled(false);
  if (brokenHandler_) {
    // Run it from the loop, never from inside a request of some service.
    QTimer::singleShot(0, this, [this] {
      if (brokenHandler_) brokenHandler_();
    });
  }
}

void X11Connection::flush() {
  xcb_flush(connection_);
  checkBroken();
}

void X11Connection::sync() {
  // The answer itself is of no interest. The server handles the requests of a connection in order,
  // so any small request with a reply proves that the earlier ones are done.
  free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  checkBroken();
}

// The list is read at the first question and kept until dispatchEvents sees the root property
// change. An empty list is kept too, so a manager that sets the property later is found through
// that notice.
bool X11Connection::wmSupports(xcb_atom_t atom) {
  if (!supportedValid_) {
    supported_ = X11Properties::cardinals(X11Properties::take(
        connection_, X11Properties::request(connection_, root(), atoms_._NET_SUPPORTED, 64 * 1024,
                                            XCB_ATOM_ATOM)));
    supportedValid_ = true;
  }
  return std::find(supported_.begin(), supported_.end(), atom) != supported_.end();
}

void X11Connection::scheduleQueuedEvents() {
  // Moves what xcb already read into our queue (keeping the order) and handles it on the
  // next turn of the loop.
  while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
    pending_.push_back(event);
  }
  checkBroken();
  // At most one timer is outstanding; events moved over while it waits are handled by that same
  // run.
  if (pending_.empty() || queuedScheduled_) return;
  queuedScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    queuedScheduled_ = false;
    dispatchEvents();
  });
}

// The server's mask for a window is replaced as a whole, so the union of the wishes is sent. If
// one watcher wants 0x400000 and the other 0x20000, the server gets 0x420000; when the first
// passes zero, it gets 0x20000.
void X11Connection::selectEvents(xcb_window_t window, Watcher watcher, std::uint32_t mask) {
  std::map<Watcher, std::uint32_t>& masks = selected_[window];
  auto joined = [&masks] {
    std::uint32_t all = 0;
    for (const auto& [w, m] : masks) all |= m;
    return all;
  };
  const std::uint32_t before = joined();  // 0: nothing selected there yet
  if (mask) {
    masks[watcher] = mask;
  } else {
    masks.erase(watcher);
  }
  const std::uint32_t after = joined();
  // This ends the life of `masks`, which `joined` reads through a reference, so `after` has to be
  // computed before it.
  if (masks.empty()) selected_.erase(window);
  if (after == before) return;
  xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &after);
}

void X11Connection::dispatchEvents() {
  // A listener may cause a nested call. It returns at once, and the outer loop delivers the new
  // events after the current one, which keeps arrival order.
  if (dispatching_) return;
  dispatching_ = true;
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      pending_.push_back(event);
    }
    if (pending_.empty()) break;
    xcb_generic_event_t* event = pending_.front();
    pending_.pop_front();
    // The top bit of response_type marks events sent by another client; it is masked off so that
    // both forms match.
    if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY) {
      // The server may give the id to a new window later. With the old masks still here, selecting
      // the same mask on it would look like no change and send nothing.
      selected_.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
    }
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
      const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      if (notify->window == root() && notify->atom == atoms_._NET_SUPPORTED) {
        // This comes before the listeners run, so one that calls wmSupports on this event reads
        // the new list.
        supportedValid_ = false;
      }
    }
    // A copy: listeners may add or remove listeners.
    const std::map<int, Listener> listeners = listeners_;
    for (const auto& [id, listener] : listeners) {
      // The copy may hold a listener that an earlier one has just removed; the look into the live
      // map skips it. One added meanwhile first gets the next event.
      if (listeners_.count(id)) listener(event);
    }
    std::free(event);
  }
  dispatching_ = false;
  checkBroken();
}

}  // namespace platform::x11
