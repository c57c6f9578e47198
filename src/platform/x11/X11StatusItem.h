#pragma once

#include "platform/common/QtStatusItem.h"

namespace platform::x11 {

class X11Connection;

// The toolkit's tray icon, with the tray host read from the server: the owner of the
// screen's system tray selection.
class X11StatusItem : public QtStatusItem {
 public:
  explicit X11StatusItem(X11Connection& connection);

  std::optional<TrayHost> trayHost() override;

 private:
  X11Connection& connection_;
};

}  // namespace platform::x11
