#include "platform/Platform.h"

#include <atomic>

#include "platform/common/FreedesktopNotifications.h"
#include "platform/common/HeadlessPlatform.h"
#include "platform/common/NoWindows.h"
#include "platform/common/QtClock.h"

namespace platform {
namespace {

std::atomic<Platform*> g_current{nullptr};

Platform& headless() {
  static HeadlessPlatform instance;
  return instance;
}

}  // namespace

WindowService& Platform::windows() {
  static NoWindows none;
  return none;
}

KeyGrabService& Platform::keyGrabs() {
  static NoKeyGrabs none;
  return none;
}

Clock& Platform::clock() {
  static QtClock real;
  return real;
}

NotificationService& Platform::notifications() {
  static FreedesktopNotifications desktop(
      []() -> StatusItemService& { return Platform::current().statusItem(); });
  return desktop;
}

Platform& Platform::current() {
  Platform* p = g_current.load(std::memory_order_acquire);
  return p ? *p : headless();
}

Platform* Platform::install(Platform* platform) {
  // Release order publishes the backend's construction to threads calling current().
  return g_current.exchange(platform, std::memory_order_acq_rel);
}

}  // namespace platform
