#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "support/PrivateDesktop.h"

namespace platform::x11 {
class X11Connection;
}

// The private desktop every test of the binary shares.
class E2eEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  static PrivateDesktop& desktop();
  // A second desktop, started on first use, whose manager shows its task bar (under icewm
  // that holds an XEmbed tray; openbox has none).
  static PrivateDesktop& trayDesktop();
};

// Whether the manager lists `window` among its clients in both of its lists (a manager may
// update one before the other, and announce the focus before either).
bool isListedClient(platform::x11::X11Connection& connection, std::uint32_t window);
