#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <memory>

#include "app/StatusItemController.h"
#include "platform/KeyboardLayout.h"
#include "support/SimApplication.h"
#include "support/UsageRecorder.h"
#include "system/Tracking.h"

// The controller's tests: a simulated desktop with displays and applications, the
// application launched on it, and the usage events it sends.
class ControllerDesktop {
 public:
  static constexpr std::int32_t kOwnPid = 100;
  static constexpr std::int32_t kEditorPid = 200;
  static constexpr std::int32_t kWriterPid = 300;
  static constexpr std::int32_t kEmptyPid = 400;  // an application without windows
  static constexpr std::uint64_t kOption = platform::kModifierOption;

  ControllerDesktop() : usage_(std::make_shared<UsageRecorder>()) {
    Tracking::setReporter(usage_);
    auto& ax = sim.desktop().simWindows();
    ax.addApplication(kOwnPid, QStringLiteral("org.paneward.Paneward"), QStringLiteral("Paneward"));
    ax.addApplication(kEditorPid, QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
    ax.addApplication(kWriterPid, QStringLiteral("org.example.Writer"), QStringLiteral("Writer"));
    ax.addApplication(kEmptyPid, QStringLiteral("org.example.Empty"), QStringLiteral("Empty"));
  }
  ~ControllerDesktop() { Tracking::setReporter(nullptr); }
  ControllerDesktop(const ControllerDesktop&) = delete;
  ControllerDesktop& operator=(const ControllerDesktop&) = delete;

  platform::sim::SimDesktop& desk() { return sim.desktop(); }
  platform::sim::SimWindows& ax() { return sim.desktop().simWindows(); }
  StatusItemController& controller() { return *sim.controller(); }
  const QStringList& usage() const { return usage_->names; }
  // The attributes of the usage events, in the order of usage().
  const QList<QVariantMap>& usageAttributes() const { return usage_->attributes; }

  // Activates the application and delivers the workspace's notice and what follows it.
  void activate(std::int32_t pid) {
    ax().activate(pid);
    settle();
  }
  static void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }

  SimApplication sim;

 private:
  std::shared_ptr<UsageRecorder> usage_;
};
