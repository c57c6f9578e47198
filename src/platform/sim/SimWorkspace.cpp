/*
 * Holds the running applications and the pid of the frontmost one, and answers icon and location
 * lookups from tables filled beforehand. activate changes the front at once but calls the handlers
 * from a zero timer, so its caller sees the new front before subscribers hear of it. Timers and
 * subscriptions watch alive_ through weak pointers, so both may outlast the workspace.
 */
#include "platform/sim/SimWorkspace.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

namespace platform::sim {

class SimWorkspace::ActivationSubscription : public Subscription {
 public:
  ActivationSubscription(SimWorkspace* owner, int id, std::weak_ptr<bool> alive)
      : owner_(owner), id_(id), alive_(std::move(alive)) {}
  ~ActivationSubscription() override {
    if (!alive_.expired()) owner_->handlers_.erase(id_);
  }

 private:
  SimWorkspace* owner_;
  int id_;
  std::weak_ptr<bool> alive_;
};

SimWorkspace::SimWorkspace() = default;
// alive_ is the last member and so is destroyed first; a subscription dropped while handlers_ is
// torn down finds it expired and leaves the map alone.
SimWorkspace::~SimWorkspace() = default;

void SimWorkspace::addApplication(const RunningApplication& app) {
  removeApplication(app.processIdentifier);
  apps_.push_back(app);
}

void SimWorkspace::removeApplication(std::int32_t pid) {
  std::erase_if(apps_, [pid](const RunningApplication& a) { return a.processIdentifier == pid; });
  // Otherwise a later application with the same pid would be frontmost without having been
  // activated.
  if (frontmost_ == pid) frontmost_ = -1;
}

const RunningApplication* SimWorkspace::application(std::int32_t pid) const {
  for (const RunningApplication& a : apps_) {
    if (a.processIdentifier == pid) return &a;
  }
  return nullptr;
}

void SimWorkspace::activate(std::int32_t pid, bool notify) {
  const RunningApplication* app = application(pid);
  if (!app) return;
  frontmost_ = pid;
  if (!notify) return;
  // Copied because the application may be removed before the timer fires.
  const RunningApplication copy = *app;
  std::weak_ptr<bool> alive = alive_;
  QTimer::singleShot(0, QCoreApplication::instance(), [this, copy, alive] {
    if (alive.expired()) return;
    // Handlers may unsubscribe while being called: walk a snapshot of the ids.
    std::vector<int> ids;
    for (const auto& [id, h] : handlers_) ids.push_back(id);
    for (int id : ids) {
      // Looked up again, since an earlier handler may have unsubscribed this one.
      auto it = handlers_.find(id);
      if (it != handlers_.end()) it->second(copy);
    }
  });
}

std::optional<RunningApplication> SimWorkspace::frontmostApplication() {
  if (const RunningApplication* app = application(frontmost_)) return *app;
  return std::nullopt;
}

std::unique_ptr<Subscription> SimWorkspace::subscribeActivations(ActivationHandler handler) {
  const int id = nextHandler_++;
  handlers_[id] = std::move(handler);
  return std::make_unique<ActivationSubscription>(this, id, alive_);
}

QImage SimWorkspace::iconForApplication(const QString& bundleLocation) {
  auto it = icons_.find(bundleLocation);
  return it == icons_.end() ? QImage() : it->second;
}

QImage SimWorkspace::iconForFile(const QString& path) { return iconForApplication(path); }

QString SimWorkspace::locationOfApplication(const QString& bundleIdentifier) {
  auto it = installed_.find(bundleIdentifier);
  return it == installed_.end() ? QString() : it->second;
}

bool SimWorkspace::openUrl(const QUrl& url) {
  // Recorded even when the address is invalid and the answer is false.
  opened_ << url;
  return url.isValid();
}

// A running application at that location is brought to the front, with notices. Otherwise any
// non-empty location counts as launched, but no application is added.
bool SimWorkspace::launchApplication(const QString& location) {
  launched_ << location;
  for (const RunningApplication& a : apps_) {
    if (a.bundleLocation == location) {
      activate(a.processIdentifier);
      return true;
    }
  }
  return !location.isEmpty();
}

}  // namespace platform::sim
