/*
 * Recognises a GNOME session on Wayland and builds its backend, in which one agent on the session
 * bus is shared by the keyboard, status item, windows, key grabs, displays and workspace. The
 * services are handed out as references, which hold only while the platform object lives.
 */
#include "platform/gnome/GnomePlatform.h"

#include <QDBusConnection>

#include "platform/gnome/GnomeDisplays.h"
#include "platform/gnome/GnomeKeyGrabs.h"
#include "platform/gnome/GnomeKeyboardLayout.h"
#include "platform/gnome/GnomeShellAgent.h"
#include "platform/gnome/GnomeStatusItem.h"
#include "platform/gnome/GnomeWindows.h"
#include "platform/gnome/GnomeWorkspace.h"

namespace platform::gnome {

bool GnomePlatform::isGnomeWaylandSession() {
  if (qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland")) return false;
  // The variable is a colon-separated list: "ubuntu:GNOME" splits in two and matches on its second
  // entry, while "GNOME-Flashback" does not match, as entries are compared whole.
  const QStringList desktops =
      qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
  return desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
}

std::unique_ptr<GnomePlatform> GnomePlatform::connect(QString* error) {
  // Only the bus is required here; without the extension there is still a platform, and
  // hasExtension() tells.
  if (!QDBusConnection::sessionBus().isConnected()) {
    if (error) *error = QStringLiteral("there is no session bus to reach GNOME Shell on");
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<GnomePlatform>(new GnomePlatform());
}

// Members are built in the order the header declares them: the agent before the services that take
// it by reference, the windows before the workspace that subscribes to them. Destruction runs in
// reverse, so keep that order.
GnomePlatform::GnomePlatform()
    : agent_(std::make_unique<GnomeShellAgent>(QDBusConnection::sessionBus())),
      keyboard_(std::make_unique<GnomeKeyboardLayout>(*agent_)),
      statusItem_(std::make_unique<GnomeStatusItem>(*agent_)),
      windows_(std::make_unique<GnomeWindows>(*agent_)),
      keyGrabs_(std::make_unique<GnomeKeyGrabs>(*agent_)),
      displays_(std::make_unique<GnomeDisplays>(*agent_)),
      workspace_(std::make_unique<GnomeWorkspace>(*windows_, *agent_)) {}

GnomePlatform::~GnomePlatform() = default;

bool GnomePlatform::hasExtension() { return agent_->isAvailable(); }

QString GnomePlatform::extensionProblem() { return agent_->unavailableReason(); }

DisplayService& GnomePlatform::displays() { return *displays_; }

KeyboardLayout& GnomePlatform::keyboardLayout() { return *keyboard_; }

StatusItemService& GnomePlatform::statusItem() { return *statusItem_; }

WorkspaceService& GnomePlatform::workspace() { return *workspace_; }

WindowService& GnomePlatform::windows() { return *windows_; }

KeyGrabService& GnomePlatform::keyGrabs() { return *keyGrabs_; }

}  // namespace platform::gnome
