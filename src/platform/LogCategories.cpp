#include "platform/LogCategories.h"

namespace logcat {

// A function-local static is built on first call, so static initialisation order does not matter.
#define PANEWARD_CATEGORY(function, name)         \
  const QLoggingCategory& function() {            \
    static const QLoggingCategory category(name); \
    return category;                              \
  }

PANEWARD_CATEGORY(store, "paneward.store")
PANEWARD_CATEGORY(hotKeys, "paneward.hotkeys")
PANEWARD_CATEGORY(accessibility, "paneward.accessibility")
PANEWARD_CATEGORY(system, "paneward.system")
PANEWARD_CATEGORY(usage, "paneward.usage")
PANEWARD_CATEGORY(app, "paneward.app")
PANEWARD_CATEGORY(ui, "paneward.ui")
PANEWARD_CATEGORY(x11, "paneward.x11")
PANEWARD_CATEGORY(kwin, "paneward.kwin")

#undef PANEWARD_CATEGORY

}  // namespace logcat
