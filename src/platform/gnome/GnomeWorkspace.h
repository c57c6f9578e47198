#pragma once

#include "platform/WindowService.h"
#include "platform/WorkspaceService.h"
#include "platform/gnome/HandlerList.h"

namespace platform::gnome {

class GnomeShellAgent;

// The workspace under GNOME: the front application is the focused window's, told on
// each focus change that brings another application forward.
class GnomeWorkspace : public WorkspaceService {
 public:
  GnomeWorkspace(WindowService& windows, GnomeShellAgent& agent);

  std::optional<RunningApplication> frontmostApplication() override;
  std::unique_ptr<Subscription> subscribeActivations(ActivationHandler handler) override;
  // The shell does not lend its icons; the status menu draws without one.
  QImage iconForApplication(const QString&) override { return {}; }
  QImage iconForFile(const QString&) override { return {}; }
  QString locationOfApplication(const QString&) override { return {}; }
  bool openUrl(const QUrl& url) override;
  bool launchApplication(const QString&) override { return false; }
  QString windowManagerName() override { return QStringLiteral("GNOME Shell"); }
  // A popover or a dialog of the status item is about to show: Paneward cannot place its
  // own windows on Wayland, so the extension puts the next one below the icon.
  void keepOffTaskBar(std::uint64_t nativeWindow) override;

 private:
  static RunningApplication running(const FrontApplication& application);

  WindowService& windows_;
  GnomeShellAgent& agent_;
  HandlerList<const RunningApplication&> activations_;
  std::unique_ptr<Subscription> focus_;
  std::int32_t front_ = -1;
};

}  // namespace platform::gnome
