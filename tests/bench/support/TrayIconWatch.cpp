/*
 * Collects reparentings of the root's children on a thread that has the connection to itself once
 * the constructor has looked up the atom and selected the events. Results reach the caller only
 * through dockings_, guarded by mutex_, which dockedAt() polls. For shutdown, a byte in the pipe
 * ends the thread's wait, and the pipe and the connection are released only after the join.
 */
#include "TrayIconWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::unique_ptr<TrayIconWatch> TrayIconWatch::open(const QString& display, QString* error) {
  xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
  int wake[2];
  // xcb_connect() never returns null; a failed connection is still an object that has to be
  // disconnected.
  if (xcb_connection_has_error(c) || ::pipe2(wake, O_CLOEXEC) != 0) {
    xcb_disconnect(c);
    *error = QStringLiteral("cannot open the display %1").arg(display);
    return nullptr;
  }
  return std::unique_ptr<TrayIconWatch>(new TrayIconWatch(c, wake));
}

TrayIconWatch::TrayIconWatch(xcb_connection_t* connection, const int (&wake)[2])
    : connection_(connection),
      root_(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root) {
  wake_[0] = wake[0];
  wake_[1] = wake[1];
  static const char kPid[] = "_NET_WM_PID";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, sizeof kPid - 1, kPid), nullptr);
  if (atom) pidAtom_ = atom->atom;
  std::free(atom);
  // Children of the root that get another parent are announced to the root's listeners.
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);
  // Started last, since run() uses the members and the event selection set up above.
  thread_ = std::thread([this] { run(); });
}

TrayIconWatch::~TrayIconWatch() {
  const char stop = 0;
  (void)!::write(wake_[1], &stop, 1);
  thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
  xcb_disconnect(connection_);
}

qint64 TrayIconWatch::pidOf(xcb_window_t window) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
      nullptr);
  qint64 pid = -1;
  // One 32-bit value is 4 bytes long. A window without the property gives length 0, one already
  // gone gives no reply, and both leave -1.
  if (reply && xcb_get_property_value_length(reply) == 4) {
    std::uint32_t value;
    std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
    pid = value;
  }
  std::free(reply);
  return pid;
}

void TrayIconWatch::run() {
  pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    // The queue is emptied before each poll: while pidOf() waits for its reply, xcb may read
    // events into its own queue, and the descriptor would not become readable for those.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      // Read before pidOf(), whose round trip to the server would otherwise be part of the time.
      const Clock::time_point arrived = Clock::now();
      // The top bit only marks events sent by another client, so it is masked off.
      if ((event->response_type & 0x7f) == XCB_REPARENT_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        // A window that comes back to the root is reported as well, but is no docking.
        if (notify->event == root_ && notify->parent != root_) {
          const qint64 pid = pidOf(notify->window);
          const std::lock_guard<std::mutex> lock(mutex_);
          dockings_.push_back({pid, arrived});
        }
      }
      std::free(event);
    }
    if (xcb_connection_has_error(connection_)) return;
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
  }
}

std::optional<TrayIconWatch::Clock::time_point> TrayIconWatch::dockedAt(
    qint64 pid, Clock::time_point deadline) {
  for (;;) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // Entries are in order of arrival, so the first match is the earliest docking. The list is
      // searched before the deadline is checked, so a docking already recorded is found even after
      // it.
      for (const Docking& d : dockings_) {
        if (d.pid == pid) return d.at;
      }
    }
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
