/*
 * Builds the backend around one server connection and hands out its services by reference. The
 * connection is opened before any service exists, and the constructor then makes the services in
 * the order they depend on one another, since later ones take references to earlier ones. The
 * destructor takes them down in exactly the reverse order, the connection last. References from
 * the accessors are good for as long as the platform lives.
 */
#include "platform/x11/X11Platform.h"

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Displays.h"
#include "platform/x11/X11KeyGrabs.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "platform/x11/X11Sounds.h"
#include "platform/x11/X11StatusItem.h"
#include "platform/x11/X11WindowRequests.h"
#include "platform/x11/X11WindowService.h"
#include "platform/x11/X11Windows.h"
#include "platform/x11/X11Workspace.h"

namespace platform::x11 {

std::unique_ptr<X11Platform> X11Platform::connect(const QByteArray& displayName, QString* error) {
  std::unique_ptr<X11Connection> connection = X11Connection::open(displayName, error);
  if (!connection) return nullptr;
  // Plain new, because the constructor is private and std::make_unique could not reach it.
  return std::unique_ptr<X11Platform>(new X11Platform(std::move(connection)));
}

bool X11Platform::probe(const QByteArray& displayName, QString* error) {
  return X11Connection::probe(displayName, error);
}

X11Platform::X11Platform(std::unique_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {
  windows_ = std::make_unique<X11Windows>(*connection_);
  requests_ = std::make_unique<X11WindowRequests>(*connection_);
  displays_ = std::make_unique<X11Displays>(*connection_, log_);
  keyboard_ = std::make_unique<X11KeyboardLayout>(*connection_, log_);
  keyGrabs_ = std::make_unique<X11KeyGrabs>(*connection_, *keyboard_);
  workspace_ = std::make_unique<X11Workspace>(*connection_, *windows_, *requests_,
                                              identity_.bundleIdentifier());
  // Takes references to four of the services made above, so it has to come after them.
  windowService_ = std::make_unique<X11WindowService>(*connection_, *windows_, *workspace_,
                                                      *displays_, *requests_, clock_);
  sounds_ = std::make_unique<X11Sounds>(*connection_);
  statusItem_ = std::make_unique<X11StatusItem>(*connection_);
}

X11Platform::~X11Platform() {
  // Services first: they give back grabs and listeners on the connection.
  statusItem_.reset();
  sounds_.reset();
  windowService_.reset();
  workspace_.reset();
  // Before the layout: the grabs hold a reference to it.
  keyGrabs_.reset();
  keyboard_.reset();
  displays_.reset();
  requests_.reset();
  windows_.reset();
  // Last, because destructors above still send requests on it: the window service takes its event
  // selections back, and the requests destroy their own window.
  connection_.reset();
}

DisplayService& X11Platform::displays() { return *displays_; }
KeyboardLayout& X11Platform::keyboardLayout() { return *keyboard_; }
WorkspaceService& X11Platform::workspace() { return *workspace_; }
SoundService& X11Platform::sounds() { return *sounds_; }
StatusItemService& X11Platform::statusItem() { return *statusItem_; }
WindowService& X11Platform::windows() { return *windowService_; }
KeyGrabService& X11Platform::keyGrabs() { return *keyGrabs_; }

void X11Platform::setConnectionLostHandler(std::function<void()> handler) {
  connection_->setBrokenHandler(std::move(handler));
}

}  // namespace platform::x11
