#pragma once

#include <xcb/xcb.h>

#include <QString>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Watches a private display, from a thread of its own, for tray icons coming in: a window
// that leaves the root for another parent (an XEmbed tray docking it), with the time its
// ReparentNotify arrived and the process its _NET_WM_PID names.
class TrayIconWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // None, with `error` set, when the display cannot be reached.
  static std::unique_ptr<TrayIconWatch> open(const QString& display, QString* error);
  ~TrayIconWatch();
  TrayIconWatch(const TrayIconWatch&) = delete;
  TrayIconWatch& operator=(const TrayIconWatch&) = delete;

  // When the first window of process `pid` was docked, waiting for it until `deadline`.
  std::optional<Clock::time_point> dockedAt(qint64 pid, Clock::time_point deadline);

 private:
  struct Docking {
    qint64 pid;
    Clock::time_point at;
  };
  TrayIconWatch(xcb_connection_t* connection, const int (&wake)[2]);
  void run();
  qint64 pidOf(xcb_window_t window);

  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::vector<Docking> dockings_;
  std::thread thread_;
};
