#pragma once

#include "platform/ApplicationIdentity.h"

namespace platform {

// The identity fixed by the build settings; the executable is the running process's.
class BuildApplicationIdentity : public ApplicationIdentity {
 public:
  QString bundleIdentifier() override;
  QString executableName() override;
  QString executablePath() override;
  QString bundlePath() override;
  QString version() override;
  QString buildNumber() override;
  // Hides the application's windows. The desktop brings no previous application back by
  // itself: the caller activates the window that should have the focus.
  void hide() override;
  void quit() override;
};

}  // namespace platform
