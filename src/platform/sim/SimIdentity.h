/*
 * Answers identity queries from stored values that a test can replace, and turns requests to hide
 * or quit into counters. The executable name and bundle path are fixed, while the identifier,
 * executable path, version and build number have setters.
 */
#pragma once

#include "platform/ApplicationIdentity.h"

namespace platform::sim {

// This application's identity on the simulated desktop; records hide and quit.
class SimIdentity : public ApplicationIdentity {
 public:
  QString bundleIdentifier() override { return bundleIdentifier_; }
  QString executableName() override { return QStringLiteral("paneward"); }
  QString executablePath() override { return executablePath_; }
  QString bundlePath() override { return QStringLiteral("/opt/paneward"); }
  QString version() override { return version_; }
  QString buildNumber() override { return buildNumber_; }
  void hide() override { ++hides_; }
  // Only counts the request; the process keeps running, so a test can check afterwards how often
  // quitting was asked for.
  void quit() override { ++quits_; }

  void setBundleIdentifier(const QString& id) { bundleIdentifier_ = id; }
  void setExecutablePath(const QString& path) { executablePath_ = path; }
  // Sets both values in one call so that a test cannot change the version and forget the build
  // number.
  void setVersion(const QString& version, const QString& buildNumber) {
    version_ = version;
    buildNumber_ = buildNumber;
  }
  int hides() const { return hides_; }
  int quits() const { return quits_; }

 private:
  QString bundleIdentifier_ = QStringLiteral("org.paneward.Paneward");
  QString executablePath_ = QStringLiteral("/opt/paneward/bin/paneward");
  QString version_ = QStringLiteral("1.2.3");
  QString buildNumber_ = QStringLiteral("45");
  int hides_ = 0;
  int quits_ = 0;
};

}  // namespace platform::sim
