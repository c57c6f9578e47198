#pragma once

#include <QString>

namespace platform {

// This application's own identity and its process-wide controls.
class ApplicationIdentity {
 public:
  virtual ~ApplicationIdentity() = default;

  virtual QString bundleIdentifier() = 0;  // "CFBundleIdentifier"
  virtual QString executableName() = 0;    // "CFBundleExecutable"
  virtual QString executablePath() = 0;
  virtual QString bundlePath() = 0;   // where the application lives
  virtual QString version() = 0;      // "CFBundleShortVersionString"
  virtual QString buildNumber() = 0;  // "CFBundleVersion"
  virtual void hide() = 0;            // give up the front, back to the previous app
  virtual void quit() = 0;
};

}  // namespace platform
