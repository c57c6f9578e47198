/*
 * Drives a real X server for the contract tests and reads the outcome back. Two connections are
 * kept apart: backend_ is the platform under test, while probe_ and windows_ look at the server
 * independently, so checks do not rest on the backend's own view. Input, moves and monitors go
 * through the desktop that all drivers share, and test windows and foreign key grabs live in child
 * processes. What a test leaves behind there is recorded in members, which the destructor uses to
 * undo it.
 */
#include "X11DesktopDriver.h"

#include <xcb/xcb.h>

#include <algorithm>

#include "E2eDesktop.h"
#include "platform/KeyboardLayout.h"
#include "platform/common/VirtualKeyTable.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyGrabs.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11Windows.h"

namespace {

PrivateDesktop& desktop() { return E2eEnvironment::desktop(); }

}  // namespace

X11DesktopDriver::X11DesktopDriver() {
  QString error;
  const QByteArray display = desktop().display().toLocal8Bit();
  backend_ = platform::x11::X11Platform::connect(display, &error);
  probe_ = platform::x11::X11Connection::open(display, &error);
  // Built on probe_, which is declared before windows_ in the class and is therefore destroyed
  // after it.
  windows_ = std::make_unique<platform::x11::X11Windows>(*probe_);
  moveResizes_ = MoveResizeWatch::open(desktop().display());
  previous_ = platform::Platform::install(backend_.get());
}

X11DesktopDriver::~X11DesktopDriver() {
  // Keys still held down would stay pressed on the shared server and alter the input of later
  // tests.
  holdModifiers(0);
  for (const QString& name : monitors_) desktop().removeMonitor(name);
  // Must come before the members are destroyed, or the installed pointer would outlive backend_.
  platform::Platform::install(previous_);
  for (auto& [id, process] : clients_) desktop().stopClient(process);
  for (auto& [combination, process] : grabbers_) desktop().stopClient(process);
}

platform::Platform& X11DesktopDriver::platform() { return *backend_; }

X11DesktopDriver::WindowId X11DesktopDriver::makeWindow(Size size, bool fixedSize) {
  QStringList args = {QStringLiteral("--geometry"),
                      QStringLiteral("%1x%2+100+100").arg(size.width).arg(size.height)};
  if (fixedSize) args << QStringLiteral("--fixed");
  QProcess* process = nullptr;
  const WindowId id = desktop().startTestWindow(args, &process);
  clients_[id] = process;
  // Active, listed and framed: the manager has taken the window and announced its
  // decorations.
  EXPECT_TRUE(desktop().activate(id, [&] {
    const auto g = windows_->geometry(id);
    return windows_->activeWindow() == id && g && g->extents.top > 0 && isListedClient(*probe_, id);
  }));
  return id;
}

std::int32_t X11DesktopDriver::pidOf(WindowId window) {
  // Only windows from makeWindow that have not been destroyed are known here; any other gives -1.
  auto it = clients_.find(window);
  return it == clients_.end() ? -1 : static_cast<std::int32_t>(it->second->processId());
}

std::optional<Rect> X11DesktopDriver::frameOf(WindowId window) {
  const auto g = windows_->geometry(window);
  return g ? std::optional<Rect>(g->frame()) : std::nullopt;
}

void X11DesktopDriver::focus(WindowId window) { desktop().requestActivation(window); }

void X11DesktopDriver::destroy(WindowId window) {
  auto it = clients_.find(window);
  if (it == clients_.end()) return;
  desktop().stopClient(it->second);
  // Forgetting the entry keeps the destructor from stopping the same process again.
  clients_.erase(it);
}

void X11DesktopDriver::moveElsewhere(WindowId window, Point origin) {
  desktop().run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(window),
                                            QString::number(origin.x), QString::number(origin.y)});
}

void X11DesktopDriver::pressHotKey(std::uint32_t keyCode, std::uint32_t modifiers) {
  QString keys;
  // Builds an xdotool key chord with the modifiers first: command and shift together give
  // "super+shift+" followed by the key's character.
  if (modifiers & platform::kHotKeyCmd) keys += QStringLiteral("super+");
  if (modifiers & platform::kHotKeyOption) keys += QStringLiteral("alt+");
  if (modifiers & platform::kHotKeyControl) keys += QStringLiteral("ctrl+");
  if (modifiers & platform::kHotKeyShift) keys += QStringLiteral("shift+");
  const auto* entry = platform::VirtualKeyTable::fromKeyCode(static_cast<std::uint16_t>(keyCode));
  ASSERT_NE(entry, nullptr);
  keys += QString::fromLatin1(entry->usCharacters);
  desktop().run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
  probe_->sync();
}

void X11DesktopDriver::holdModifiers(std::uint64_t flags) {
  static const std::pair<std::uint64_t, const char*> keys[] = {
      {platform::kModifierShift, "shift"},
      {platform::kModifierControl, "ctrl"},
      {platform::kModifierOption, "alt"},
      {platform::kModifierCommand, "super"},
  };
  QStringList down, up;
  // Only differences from held_ are sent. Going from shift to shift plus command presses just
  // "super"; going on to command alone releases just "shift".
  for (const auto& [flag, key] : keys) {
    if ((flags & flag) && !(held_ & flag)) down << QString::fromLatin1(key);
    if (!(flags & flag) && (held_ & flag)) up << QString::fromLatin1(key);
  }
  // Releases go before presses, so a change from shift to control never passes through both held
  // at once.
  if (!up.isEmpty())
    desktop().run(QStringLiteral("xdotool"), QStringList{QStringLiteral("keyup")} + up);
  if (!down.isEmpty())
    desktop().run(QStringLiteral("xdotool"), QStringList{QStringLiteral("keydown")} + down);
  held_ = flags;
}

void X11DesktopDriver::attachDisplay(const QString& name, const Rect& bounds) {
  ASSERT_TRUE(desktop().addMonitor(
      {name, int(bounds.width()), int(bounds.height()), int(bounds.x()), int(bounds.y())}));
  // Reached only when the monitor was added, so the destructor does not remove one that never
  // existed.
  monitors_ << name;
}

void X11DesktopDriver::detachDisplay(const QString& name) {
  // A failure returns here with the name still in monitors_, and the destructor then tries the
  // removal again.
  ASSERT_TRUE(desktop().removeMonitor(name));
  monitors_.removeAll(name);
}

void X11DesktopDriver::settle() {
  // The server has what the backend sent, the manager has acted on it, and the backend
  // has read every event of it and run what those events posted.
  backend_->connection().sync();
  EXPECT_TRUE(managerCaughtUp(*probe_));
  // Events caused by the manager's work are queued ahead of this round trip's answer, so the
  // dispatch below finds them already received.
  backend_->connection().sync();
  backend_->connection().dispatchEvents();
  contract::runPostedEvents();
}

void X11DesktopDriver::maximize(WindowId window) {
  const platform::x11::X11Atoms& atoms = probe_->atoms();
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atoms._NET_WM_STATE;
  event.data.data32[0] = 1;  // add
  event.data.data32[1] = atoms._NET_WM_STATE_MAXIMIZED_VERT;
  event.data.data32[2] = atoms._NET_WM_STATE_MAXIMIZED_HORZ;
  event.data.data32[3] = 2;  // a pager
  // Sent to the root with the substructure masks, the message reaches the window manager, which
  // does the actual change. Nothing here waits for that, so the new state may show only later.
  xcb_send_event(probe_->xcb(), 0, probe_->root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  probe_->flush();
}

bool X11DesktopDriver::isMaximized(WindowId window) {
  const platform::x11::X11Atoms& atoms = probe_->atoms();
  const std::vector<xcb_atom_t> states = windows_->states(window);
  // One maximized axis is enough, and fullscreen counts too.
  return std::any_of(states.begin(), states.end(), [&atoms](xcb_atom_t a) {
    return a == atoms._NET_WM_STATE_MAXIMIZED_VERT || a == atoms._NET_WM_STATE_MAXIMIZED_HORZ ||
           a == atoms._NET_WM_STATE_FULLSCREEN;
  });
}

int X11DesktopDriver::moveResizeRequests(WindowId window) {
  if (!moveResizes_) {
    // Recorded as a failure because a bare 0 would satisfy a test that expects no requests.
    ADD_FAILURE() << "no watch of the move-resize requests";
    return 0;
  }
  // Sent before this call: on the server once the backend's connection has made a round
  // trip, and then delivered to the watch before the probe's round trip answers.
  backend_->connection().sync();
  probe_->sync();
  return moveResizes_->requests(window);
}

void X11DesktopDriver::grabElsewhere(std::uint32_t keyCode, std::uint32_t modifiers) {
  const auto* entry = platform::VirtualKeyTable::fromKeyCode(static_cast<std::uint16_t>(keyCode));
  ASSERT_NE(entry, nullptr);
  // X key codes are evdev codes plus 8: the "3" key is evdev 4, so the client is asked for 12.
  QProcess* holder = desktop().startClient(
      QStringLiteral(PANEWARD_TEST_CLIENT),
      {QStringLiteral("--grab"), QStringLiteral("%1:%2")
                                     .arg(entry->evdevCode + 8)
                                     .arg(platform::x11::X11KeyGrabs::xModifiers(modifiers))});
  // Stored before the checks below, so the destructor stops the client even if it times out or
  // prints "refused".
  grabbers_[{keyCode, modifiers}] = holder;
  ASSERT_TRUE(holder->waitForReadyRead(10000));
  ASSERT_EQ(holder->readLine().trimmed(), QByteArray("grabbed"));
}

void X11DesktopDriver::releaseElsewhere(std::uint32_t keyCode, std::uint32_t modifiers) {
  const auto it = grabbers_.find({keyCode, modifiers});
  if (it == grabbers_.end()) return;
  // The server drops a client's passive grabs when its connection closes, so ending the process
  // frees the combination.
  desktop().stopClient(it->second);
  grabbers_.erase(it);
}

std::uint32_t X11DesktopDriver::missingKeyCode() {
  for (std::uint16_t code = 0; code < 0x100; ++code) {
    if (!platform::VirtualKeyTable::fromKeyCode(code)) return code;
  }
  // In this case 0 does have a key, so the recorded failure is what tells the caller.
  ADD_FAILURE() << "every virtual key code below 256 has a key";
  return 0;
}
