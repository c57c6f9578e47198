#include "platform/sim/SimDesktop.h"

#include "platform/common/HeadlessPlatform.h"

namespace platform::sim {

SimDesktop::SimDesktop() : folders_(root_.path()) { previous_ = Platform::install(this); }

SimDesktop::~SimDesktop() { Platform::install(previous_); }

// Until the simulated windows and hot keys exist, these behave as on a headless machine.
AccessibilityService& SimDesktop::accessibility() {
  static HeadlessPlatform headless;
  return headless.accessibility();
}

HotKeyService& SimDesktop::hotKeys() {
  static HeadlessPlatform headless;
  return headless.hotKeys();
}

}  // namespace platform::sim
