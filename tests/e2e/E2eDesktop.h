#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "support/PrivateDesktop.h"

namespace platform::x11 {
class X11Connection;
class X11Windows;
}  // namespace platform::x11

// The private desktop every test of the binary shares.
class E2eEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  static PrivateDesktop& desktop();
  // A second desktop, started on first use, with an XEmbed tray under every manager.
  static PrivateDesktop& trayDesktop();
};

// Whether the manager lists `window` among its clients in both of its lists (a manager may
// update one before the other, and announce the focus before either).
bool isListedClient(platform::x11::X11Connection& connection, std::uint32_t window);

// Starts an xterm with `geometry` on `desktop`, waits until the manager lists and frames it,
// and focuses it; its window, or 0 when it never showed or never took the focus. The
// client's process goes to `process` when given (for stopClient).
std::uint32_t startFocusedXterm(PrivateDesktop& desktop, platform::x11::X11Connection& probe,
                                platform::x11::X11Windows& windows, const QString& geometry,
                                QProcess** process = nullptr);

// Returns once the window manager has handled every request that reached the server
// before this call (true), or after a timeout (false): a frame-extents request for a
// window of the probe's own, which the manager answers with a property on it, in turn.
bool managerCaughtUp(platform::x11::X11Connection& probe);

// Returns once what was posted to the event loop before the call has run (posted events
// run in order).
void runPostedEvents();
