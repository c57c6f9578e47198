#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Subscription.h"

namespace platform {

// A running application as the workspace reports it.
struct RunningApplication {
  QString bundleIdentifier;  // empty when the application has none
  QString localizedName;
  std::int32_t processIdentifier = -1;
  QString bundleLocation;  // path of the application, empty when unknown
};

// The workspace: running applications, activation notices, icons, opening and launching.
class WorkspaceService {
 public:
  using ActivationHandler = std::function<void(const RunningApplication&)>;

  virtual ~WorkspaceService() = default;

  virtual std::optional<RunningApplication> frontmostApplication() = 0;
  // `handler` runs on the main thread each time another application becomes active.
  virtual std::unique_ptr<Subscription> subscribeActivations(ActivationHandler handler) = 0;
  // The icon of the application at `bundleLocation` / of a file; null image when none.
  virtual QImage iconForApplication(const QString& bundleLocation) = 0;
  virtual QImage iconForFile(const QString& path) = 0;
  // Location of the installed application with that identifier; empty when unknown.
  virtual QString locationOfApplication(const QString& bundleIdentifier) = 0;
  virtual bool openUrl(const QUrl& url) = 0;
  // Launches (or activates, when it runs already) the application at that location.
  virtual bool launchApplication(const QString& location) = 0;
  // Marks the toolkit's window `nativeWindow` (its native id) as one without a button of its
  // own on the task bar or the pager: a popover or a dialog of the status item. Called before
  // each showing of the window, which may be shown already. Does nothing where the desktop
  // keeps no such mark.
  virtual void keepOffTaskBar(std::uint64_t nativeWindow) { (void)nativeWindow; }
  // The name the window manager gives itself; empty when there is none or it gives none.
  // From another program: untrusted text.
  virtual QString windowManagerName() = 0;
};

}  // namespace platform
