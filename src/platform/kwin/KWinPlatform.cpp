#include "platform/kwin/KWinPlatform.h"

#include <QDBusConnection>

#include "platform/common/QtStatusItem.h"
#include "platform/kwin/KWinApplications.h"
#include "platform/kwin/KWinBridge.h"
#include "platform/kwin/KWinDisplays.h"
#include "platform/kwin/KWinKeyGrabs.h"
#include "platform/kwin/KWinSession.h"
#include "platform/kwin/KWinSounds.h"
#include "platform/kwin/KWinWindows.h"
#include "platform/kwin/KWinWorkspace.h"

namespace platform::kwin {
namespace {

// The script reports within milliseconds; a loaded desktop may take longer.
constexpr int kFirstReportTimeoutMs = 5000;

}  // namespace

KWinPlatform::KWinPlatform() = default;

KWinPlatform::~KWinPlatform() {
  // The keys and the script go before the bridge that serves the script.
  keyGrabs_.reset();
  if (bridge_) bridge_->stop();
}

std::unique_ptr<KWinPlatform> KWinPlatform::connect(QString* error) {
  std::unique_ptr<KWinPlatform> p(new KWinPlatform());
  QDBusConnection bus = QDBusConnection::sessionBus();
  p->bridge_ = std::make_unique<KWinBridge>(bus);
  if (!p->bridge_->start(kFirstReportTimeoutMs, error)) return nullptr;
  p->version_ = KWinSession::compositorVersion();
  p->applications_ = std::make_unique<KWinApplications>();
  p->windows_ = std::make_unique<KWinWindows>(*p->bridge_, *p->applications_);
  p->displays_ = std::make_unique<KWinDisplays>(*p->bridge_);
  p->keyGrabs_ = std::make_unique<KWinKeyGrabs>(bus, *p->bridge_);
  p->workspace_ = std::make_unique<KWinWorkspace>(*p->bridge_, *p->applications_, p->version_);
  p->sounds_ = std::make_unique<KWinSounds>();
  return p;
}

DisplayService& KWinPlatform::displays() { return *displays_; }
WorkspaceService& KWinPlatform::workspace() { return *workspace_; }
SoundService& KWinPlatform::sounds() { return *sounds_; }
WindowService& KWinPlatform::windows() { return *windows_; }
KeyGrabService& KWinPlatform::keyGrabs() { return *keyGrabs_; }

StatusItemService& KWinPlatform::statusItem() {
  // The status-notifier item of the toolkit; made on first use, in a widgets application.
  if (!statusItem_) statusItem_ = std::make_unique<QtStatusItem>();
  return *statusItem_;
}

}  // namespace platform::kwin
