/*
 * Reports which application is in front, tells subscribers when that changes, and passes a few
 * desktop requests on. The bridge's activeChanged signal drives the notifications: the active
 * window is resolved to its application, and frontPid_ filters out repeats. Opening addresses goes
 * to xdg-open, and task bar placement to the bridge.
 */
#include "platform/kwin/KWinWorkspace.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>
#include <QWindow>

#include "platform/kwin/KWinApplications.h"
#include "platform/kwin/KWinBridge.h"

namespace platform::kwin {

// Ends the subscription when destroyed; the weak pointer makes this a no-op once the workspace and
// its table are gone.
class KWinWorkspace::Entry : public Subscription {
 public:
  Entry(std::weak_ptr<Handlers> handlers, int id) : handlers_(std::move(handlers)), id_(id) {}
  ~Entry() override {
    if (const auto h = handlers_.lock()) h->activations.erase(id_);
  }

 private:
  std::weak_ptr<Handlers> handlers_;
  int id_;
};

KWinWorkspace::KWinWorkspace(KWinBridge& bridge, KWinApplications& applications,
                             QString compositorVersion)
    : bridge_(bridge), applications_(applications), version_(std::move(compositorVersion)) {
  connect(&bridge_, &KWinBridge::activeChanged, this, &KWinWorkspace::activeChanged);
  // Start from the application already in front, so that its next window activation isn't reported
  // as a change.
  if (const auto app = frontmostApplication()) frontPid_ = app->processIdentifier;
}

KWinWorkspace::~KWinWorkspace() = default;

std::optional<RunningApplication> KWinWorkspace::frontmostApplication() {
  const KWinWindowRecord* w = bridge_.activeWindow();
  if (!w) return std::nullopt;
  return applications_.applicationOf(*w);
}

std::unique_ptr<Subscription> KWinWorkspace::subscribeActivations(ActivationHandler handler) {
  const int id = handlers_->next++;
  handlers_->activations.emplace(id, std::move(handler));
  return std::make_unique<Entry>(handlers_, id);
}

bool KWinWorkspace::openUrl(const QUrl& url) {
  if (!url.isValid() || url.scheme().isEmpty()) return false;
  // One argument, no shell; the encoded form cannot start with an option dash.
  return QProcess::startDetached(QStringLiteral("xdg-open"),
                                 {QString::fromLatin1(url.toEncoded())});
}

bool KWinWorkspace::launchApplication(const QString& location) {
  // Our own program runs already (this process); others are not launched from here.
  const QFileInfo info(location);
  // Canonical paths resolve symbolic links, so a link to this binary also counts as this program.
  // True starts nothing.
  const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  return !location.isEmpty() && info.exists() && info.canonicalFilePath() == self;
}

void KWinWorkspace::keepOffTaskBar(std::uint64_t nativeWindow) {
  QString caption;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    // Only windows made already: winId() would make the others.
    if (window->handle() && window->winId() == nativeWindow) caption = window->title();
  }
  // The window is described by process id and caption; the caption stays empty when no created
  // window has that number.
  bridge_.requestPlaceNext(::getpid(), caption);
}

QString KWinWorkspace::windowManagerName() {
  return version_.isEmpty() ? QStringLiteral("KWin") : QStringLiteral("KWin %1").arg(version_);
}

void KWinWorkspace::activeChanged() {
  const std::optional<RunningApplication> app = frontmostApplication();
  // Moving between two windows of one process is no change. Losing the active window leaves
  // frontPid_ alone, so returning to the same application is silent too.
  if (!app || app->processIdentifier == frontPid_) return;
  frontPid_ = app->processIdentifier;
  std::vector<int> ids;
  for (const auto& [key, handler] : handlers_->activations) ids.push_back(key);
  // Handlers may unsubscribe or destroy this object: the table is held, each id looked up afresh
  // and each handler copied before its call.
  const std::shared_ptr<Handlers> keep = handlers_;
  for (int key : ids) {
    const auto it = keep->activations.find(key);
    if (it == keep->activations.end()) continue;
    const ActivationHandler handler = it->second;
    if (handler) handler(*app);
  }
}

}  // namespace platform::kwin
