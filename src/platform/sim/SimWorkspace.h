#pragma once

#include <QList>
#include <QUrl>
#include <functional>
#include <map>
#include <vector>

#include "platform/WorkspaceService.h"

namespace platform::sim {

// Running applications, the frontmost one, activations, opened addresses and launches.
class SimWorkspace : public WorkspaceService {
 public:
  SimWorkspace();
  ~SimWorkspace() override;

  void addApplication(const RunningApplication& app);
  void removeApplication(std::int32_t pid);
  const RunningApplication* application(std::int32_t pid) const;
  // Makes the application frontmost and notifies subscribers on a later turn of the
  // event loop (as the real workspace does); `notify` false changes the front silently.
  void activate(std::int32_t pid, bool notify = true);
  void setIcon(const QString& location, const QImage& icon) { icons_[location] = icon; }
  void setInstalled(const QString& bundleIdentifier, const QString& location) {
    installed_[bundleIdentifier] = location;
  }

  void setWindowManagerName(const QString& name) { windowManagerName_ = name; }

  // The windows service counts here each activation of a window it found.
  void noteWindowActivation() { ++windowActivations_; }
  int windowActivations() const { return windowActivations_; }

  // The windows keepOffTaskBar marked, in call order.
  const std::vector<std::uint64_t>& keptOffTaskBar() const { return keptOffTaskBar_; }

  const QList<QUrl>& openedUrls() const { return opened_; }
  const QStringList& launched() const { return launched_; }

  std::optional<RunningApplication> frontmostApplication() override;
  std::unique_ptr<Subscription> subscribeActivations(ActivationHandler handler) override;
  QImage iconForApplication(const QString& bundleLocation) override;
  QImage iconForFile(const QString& path) override;
  QString locationOfApplication(const QString& bundleIdentifier) override;
  bool openUrl(const QUrl& url) override;
  bool launchApplication(const QString& location) override;
  QString windowManagerName() override { return windowManagerName_; }
  void keepOffTaskBar(std::uint64_t nativeWindow) override {
    keptOffTaskBar_.push_back(nativeWindow);
  }

 private:
  class ActivationSubscription;
  std::vector<RunningApplication> apps_;
  std::int32_t frontmost_ = -1;
  std::map<int, ActivationHandler> handlers_;
  int nextHandler_ = 1;
  std::map<QString, QImage> icons_;
  std::map<QString, QString> installed_;
  std::vector<std::uint64_t> keptOffTaskBar_;
  QList<QUrl> opened_;
  QStringList launched_;
  int windowActivations_ = 0;
  QString windowManagerName_ = QStringLiteral("Simulated window manager");
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::sim
