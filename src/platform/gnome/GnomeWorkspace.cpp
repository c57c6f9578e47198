/*
 * Turns focus changes between windows into activations of applications, and hands URLs to the
 * desktop. The constructor's subscription feeds front_, the last process seen in front, and must
 * end before the window service does.
 */
#include "platform/gnome/GnomeWorkspace.h"

#include <QDesktopServices>

#include "platform/gnome/GnomeShellAgent.h"

namespace platform::gnome {

GnomeWorkspace::GnomeWorkspace(WindowService& windows, GnomeShellAgent& agent)
    : windows_(windows), agent_(agent) {
  focus_ = windows_.subscribeFocusChanges([this](std::int32_t processIdentifier) {
    // A change between two windows of one process is no activation. With no subscribers the
    // process is only noted, which spares a possible call to the agent.
    if (processIdentifier == front_ || activations_.empty()) {
      front_ = processIdentifier;
      return;
    }
    front_ = processIdentifier;
    if (const auto application = windows_.frontApplication())
      activations_.notify(running(*application));
  });
}

RunningApplication GnomeWorkspace::running(const FrontApplication& application) {
  RunningApplication app;
  app.bundleIdentifier = application.identity;
  app.localizedName = application.name;
  app.processIdentifier = application.processIdentifier;
  return app;
}

std::optional<RunningApplication> GnomeWorkspace::frontmostApplication() {
  const auto application = windows_.frontApplication();
  if (!application) return std::nullopt;
  return running(*application);
}

std::unique_ptr<Subscription> GnomeWorkspace::subscribeActivations(ActivationHandler handler) {
  return activations_.add(std::move(handler));
}

bool GnomeWorkspace::openUrl(const QUrl& url) {
  if (!url.isValid()) return false;
  return QDesktopServices::openUrl(url);
}

// The window's id is not used: the agent is told only that a popover is coming, so call this
// before showing it.
void GnomeWorkspace::keepOffTaskBar(std::uint64_t) {
  agent_.callAsync(QStringLiteral("PlacePopover"), {}, {});
}

}  // namespace platform::gnome
