#pragma once

#include "platform/common/QtStatusItem.h"

namespace platform::gnome {

class GnomeShellAgent;

// The status item under GNOME: the toolkit's status-notifier item, which the extension
// shows in the top bar with its menu (or the AppIndicator extension, where it runs). The
// icon's place is the extension's to tell: a Wayland client cannot see it.
class GnomeStatusItem : public QtStatusItem {
 public:
  explicit GnomeStatusItem(GnomeShellAgent& agent) : agent_(agent) {}

  std::optional<Rect> geometry() override;

 private:
  GnomeShellAgent& agent_;
};

}  // namespace platform::gnome
