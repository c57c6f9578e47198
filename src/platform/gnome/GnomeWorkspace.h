#pragma once

#include "platform/WindowService.h"
#include "platform/WorkspaceService.h"
#include "platform/gnome/HandlerList.h"

namespace platform::gnome {

// The workspace under GNOME: the front application is the focused window's, told on
// each focus change that brings another application forward.
class GnomeWorkspace : public WorkspaceService {
 public:
  explicit GnomeWorkspace(WindowService& windows);

  std::optional<RunningApplication> frontmostApplication() override;
  std::unique_ptr<Subscription> subscribeActivations(ActivationHandler handler) override;
  // The shell does not lend its icons; the status menu draws without one.
  QImage iconForApplication(const QString&) override { return {}; }
  QImage iconForFile(const QString&) override { return {}; }
  QString locationOfApplication(const QString&) override { return {}; }
  bool openUrl(const QUrl& url) override;
  bool launchApplication(const QString&) override { return false; }
  QString windowManagerName() override { return QStringLiteral("GNOME Shell"); }

 private:
  static RunningApplication running(const FrontApplication& application);

  WindowService& windows_;
  HandlerList<const RunningApplication&> activations_;
  std::unique_ptr<Subscription> focus_;
  std::int32_t front_ = -1;
};

}  // namespace platform::gnome
