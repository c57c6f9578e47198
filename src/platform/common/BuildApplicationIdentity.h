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
  void hide() override {}
  void quit() override;
};

}  // namespace platform
