#include "platform/x11/X11Platform.h"

#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Displays.h"
#include "platform/x11/X11HotKeys.h"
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
  accessibility_ = std::make_unique<X11Accessibility>(*connection_, *windows_, *requests_);
  keyGrabs_ = std::make_unique<X11KeyGrabs>(*connection_, *keyboard_);
  hotKeys_ = std::make_unique<X11HotKeys>(*keyGrabs_);
  // A press registered through the hot-key service is answered by one burst of queries
  // about the front window: they share answers. The questions go out as soon as the press
  // arrives; the answers are kept until the work the handlers posted has run (asking again
  // at delivery sends nothing new). The typed services keep no such answers: the window
  // service's focusSnapshot asks its questions in one batch instead.
  const auto remember = [this] {
    windows_->rememberUntilIdle();
    displays_->rememberUntilIdle();  // sends the questions asked so far
  };
  hotKeys_->setPressedHandler(remember);
  // By delivery the active window's answer is in: reading it sends the questions about that
  // window, answered while the posted work waits for its turn.
  hotKeys_->setDeliveredHandler([this, remember] {
    remember();
    windows_->activeWindow();
    connection_->flush();
  });
  windows_->setAskedAheadHandler([this] { displays_->askStrutsAhead(); });
  workspace_ = std::make_unique<X11Workspace>(*connection_, *windows_, *requests_,
                                              identity_.bundleIdentifier());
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
  hotKeys_.reset();
  keyGrabs_.reset();
  accessibility_.reset();
  keyboard_.reset();
  displays_.reset();
  requests_.reset();
  windows_.reset();
  connection_.reset();
}

DisplayService& X11Platform::displays() { return *displays_; }
KeyboardLayout& X11Platform::keyboardLayout() { return *keyboard_; }
AccessibilityService& X11Platform::accessibility() { return *accessibility_; }
HotKeyService& X11Platform::hotKeys() { return *hotKeys_; }
WorkspaceService& X11Platform::workspace() { return *workspace_; }
SoundService& X11Platform::sounds() { return *sounds_; }
StatusItemService& X11Platform::statusItem() { return *statusItem_; }
WindowService& X11Platform::windows() { return *windowService_; }
KeyGrabService& X11Platform::keyGrabs() { return *keyGrabs_; }

void X11Platform::setConnectionLostHandler(std::function<void()> handler) {
  connection_->setBrokenHandler(std::move(handler));
}

}  // namespace platform::x11
