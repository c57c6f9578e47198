#pragma once

#include "platform/UserFolders.h"

namespace platform {

// $XDG_DATA_HOME (default ~/.local/share) and $XDG_CONFIG_HOME (default ~/.config).
class XdgUserFolders : public UserFolders {
 public:
  std::optional<QString> applicationSupportDirectory(bool create, QString* error) override;
  QString configDirectory() override;
};

}  // namespace platform
