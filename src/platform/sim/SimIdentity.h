#pragma once

#include "platform/ApplicationIdentity.h"

namespace platform::sim {

// This application's identity on the simulated desktop; records hide and quit.
class SimIdentity : public ApplicationIdentity {
 public:
  QString bundleIdentifier() override { return bundleIdentifier_; }
  QString executableName() override { return QStringLiteral("paneward"); }
  QString executablePath() override { return QStringLiteral("/opt/paneward/bin/paneward"); }
  QString bundlePath() override { return QStringLiteral("/opt/paneward"); }
  QString version() override { return QStringLiteral("1.2.3"); }
  void hide() override { ++hides_; }
  void quit() override { ++quits_; }

  void setBundleIdentifier(const QString& id) { bundleIdentifier_ = id; }
  int hides() const { return hides_; }
  int quits() const { return quits_; }

 private:
  QString bundleIdentifier_ = QStringLiteral("org.paneward.Paneward");
  int hides_ = 0;
  int quits_ = 0;
};

}  // namespace platform::sim
