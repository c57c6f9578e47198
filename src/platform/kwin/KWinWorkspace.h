#pragma once

#include <QObject>
#include <map>
#include <memory>

#include "platform/WorkspaceService.h"

namespace platform::kwin {

class KWinApplications;
class KWinBridge;

// The workspace under KWin: the front application is the active window's, as the script
// reports it. Icons, application locations and launching other programs are not served yet.
class KWinWorkspace : public QObject, public WorkspaceService {
  Q_OBJECT

 public:
  KWinWorkspace(KWinBridge& bridge, KWinApplications& applications, QString compositorVersion);
  ~KWinWorkspace() override;

  std::optional<RunningApplication> frontmostApplication() override;
  std::unique_ptr<Subscription> subscribeActivations(ActivationHandler handler) override;
  QImage iconForApplication(const QString&) override { return {}; }
  QImage iconForFile(const QString&) override { return {}; }
  QString locationOfApplication(const QString&) override { return {}; }
  bool openUrl(const QUrl& url) override;
  bool launchApplication(const QString& location) override;
  // A popover or dialog of the status item: a Wayland client cannot place it, so the script
  // opens it beside the pointer (and the panel under it) and gives it the focus.
  void keepOffTaskBar(std::uint64_t nativeWindow) override;
  // "KWin" and its version.
  QString windowManagerName() override;

 private:
  class Entry;
  struct Handlers {
    std::map<int, ActivationHandler> activations;
    int next = 1;
  };
  void activeChanged();

  KWinBridge& bridge_;
  KWinApplications& applications_;
  QString version_;
  std::int32_t frontPid_ = -1;
  std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
};

}  // namespace platform::kwin
