/*
 * Installs itself as the platform while it lives; nested desktops must end in reverse order.
 */
#include "platform/sim/SimDesktop.h"

namespace platform::sim {

SimDesktop::SimDesktop()
    : folders_(root_.path()), launchAgents_(root_.path() + QStringLiteral("/home")) {
  previous_ = Platform::install(this);
}

SimDesktop::~SimDesktop() { Platform::install(previous_); }

}  // namespace platform::sim
