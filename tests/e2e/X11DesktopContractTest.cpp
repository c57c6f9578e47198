/*
 * Runs the desktop contract suite against the X11 backend on the private X server that
 * E2eEnvironment holds. Input, monitor changes and client windows come from outside the backend,
 * through xdotool and the shared desktop helper, while a second connection reads window state back
 * without going through the backend under test. The driver records the clients, monitors and
 * modifiers it puts on the server, so that its destructor can take them back. A stimulus takes
 * effect asynchronously, and settle() brings server, window manager and backend into step before
 * results are read.
 */
#include "../contract/DesktopContract.h"

#include <QProcess>
#include <map>

#include "E2eDesktop.h"
#include "platform/common/VirtualKeyTable.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11Windows.h"

using contract::DesktopContractTest;

namespace {

// The shared private X server, a fresh backend installed for the test, and a connection
// of its own to read the server back.
class X11Driver : public contract::DesktopDriver {
 public:
  // The probe is opened before windows_, which is built on it. Installing the backend yields the
  // platform that was current before, kept for the destructor to put back.
  X11Driver() {
    QString error;
    backend_ = platform::x11::X11Platform::connect(display().toLocal8Bit(), &error);
    probe_ = platform::x11::X11Connection::open(display().toLocal8Bit(), &error);
    windows_ = std::make_unique<platform::x11::X11Windows>(*probe_);
    previous_ = platform::Platform::install(backend_.get());
  }
  ~X11Driver() override {
    // The server outlives this driver, so a key left down or a monitor left attached would leak
    // into the next test. The loop calls the desktop directly because detachDisplay() would edit
    // monitors_ while it is being walked.
    holdModifiers(0);
    for (const QString& name : monitors_) desktop().removeMonitor(name);
    // Must happen here, while backend_ is still alive: members are destroyed after this body, and
    // the installed pointer would then dangle.
    platform::Platform::install(previous_);
    for (auto& [id, process] : clients_) desktop().stopClient(process);
  }

  platform::Platform& platform() override { return *backend_; }
  WindowId makeWindow(Size size, bool fixedSize) override {
    // A size of 400 by 300 gives "400x300+100+100".
    QStringList args = {QStringLiteral("--geometry"),
                        QStringLiteral("%1x%2+100+100").arg(size.width).arg(size.height)};
    if (fixedSize) args << QStringLiteral("--fixed");
    QProcess* process = nullptr;
    const WindowId id = desktop().startTestWindow(args, &process);
    // Recorded before the wait, so the destructor stops the process even if the window never
    // becomes ready.
    clients_[id] = process;
    // Active, listed and framed: the manager has taken the window and announced its
    // decorations.
    EXPECT_TRUE(desktop().activate(id, [&] {
      const auto g = windows_->geometry(id);
      return windows_->activeWindow() == id && g && g->extents.top > 0 &&
             isListedClient(*probe_, id);
    }));
    return id;
  }
  std::int32_t pidOf(WindowId window) override {
    auto it = clients_.find(window);
    return it == clients_.end() ? -1 : static_cast<std::int32_t>(it->second->processId());
  }
  std::optional<Rect> frameOf(WindowId window) override {
    const auto g = windows_->geometry(window);
    return g ? std::optional<Rect>(g->frame()) : std::nullopt;
  }
  void focus(WindowId window) override { desktop().requestActivation(window); }
  void destroy(WindowId window) override {
    auto it = clients_.find(window);
    if (it == clients_.end()) return;
    desktop().stopClient(it->second);
    // Forgetting the client keeps the destructor from stopping it a second time.
    clients_.erase(it);
  }
  void moveElsewhere(WindowId window, Point origin) override {
    desktop().run(QStringLiteral("xdotool"),
                  {QStringLiteral("windowmove"), QString::number(window), QString::number(origin.x),
                   QString::number(origin.y)});
  }
  void pressHotKey(std::uint32_t keyCode, std::uint32_t modifiers) override {
    QString keys;
    if (modifiers & platform::kHotKeyCmd) keys += QStringLiteral("super+");
    if (modifiers & platform::kHotKeyOption) keys += QStringLiteral("alt+");
    if (modifiers & platform::kHotKeyControl) keys += QStringLiteral("ctrl+");
    if (modifiers & platform::kHotKeyShift) keys += QStringLiteral("shift+");
    // The table turns the key code into the key name that ends the chord: command and shift with
    // an entry of "k" give "super+shift+k". An unknown code fails the test before any key is sent.
    const auto* entry = platform::VirtualKeyTable::fromKeyCode(static_cast<std::uint16_t>(keyCode));
    ASSERT_NE(entry, nullptr);
    keys += QString::fromLatin1(entry->usCharacters);
    desktop().run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    probe_->sync();
  }
  // Takes the full set of modifiers to be down, not a change, and sends only the difference from
  // held_. With shift held, asking for shift and control sends just "keydown ctrl"; asking for 0
  // releases shift.
  void holdModifiers(std::uint64_t flags) override {
    static const std::pair<std::uint64_t, const char*> keys[] = {
        {platform::kModifierShift, "shift"},
        {platform::kModifierControl, "ctrl"},
        {platform::kModifierOption, "alt"},
        {platform::kModifierCommand, "super"},
    };
    QStringList down, up;
    for (const auto& [flag, key] : keys) {
      if ((flags & flag) && !(held_ & flag)) down << QString::fromLatin1(key);
      if (!(flags & flag) && (held_ & flag)) up << QString::fromLatin1(key);
    }
    if (!up.isEmpty())
      desktop().run(QStringLiteral("xdotool"), QStringList{QStringLiteral("keyup")} + up);
    if (!down.isEmpty())
      desktop().run(QStringLiteral("xdotool"), QStringList{QStringLiteral("keydown")} + down);
    held_ = flags;
  }
  void attachDisplay(const QString& name, const Rect& bounds) override {
    // The size goes before the origin here, and fractions are cut off. A failed assertion returns
    // early, so only monitors really added are listed for removal.
    ASSERT_TRUE(desktop().addMonitor(
        {name, int(bounds.width()), int(bounds.height()), int(bounds.x()), int(bounds.y())}));
    monitors_ << name;
  }
  void detachDisplay(const QString& name) override {
    ASSERT_TRUE(desktop().removeMonitor(name));
    monitors_.removeAll(name);
  }
  void settle() override {
    // The server has what the backend sent, the manager has acted on it, and the backend
    // has read every event of it and run what those events posted.
    backend_->connection().sync();
    EXPECT_TRUE(managerCaughtUp(*probe_));
    // The manager's work may have caused new events for the backend, hence a second sync before
    // they are dispatched.
    backend_->connection().sync();
    backend_->connection().dispatchEvents();
    contract::runPostedEvents();
  }

 private:
  static PrivateDesktop& desktop() { return E2eEnvironment::desktop(); }
  static QString display() { return desktop().display(); }

  std::unique_ptr<platform::x11::X11Platform> backend_;
  // Keep this above windows_, which refers to it: members are destroyed in reverse order.
  std::unique_ptr<platform::x11::X11Connection> probe_;
  std::unique_ptr<platform::x11::X11Windows> windows_;
  platform::Platform* previous_ = nullptr;
  std::map<WindowId, QProcess*> clients_;
  std::uint64_t held_ = 0;
  QStringList monitors_;
};

// Passes a factory, since parameter values are built before global test environments are set up
// and the driver's constructor already needs the display.
INSTANTIATE_TEST_SUITE_P(Contract, DesktopContractTest,
                         ::testing::Values(contract::Backend{
                             "X11", [] { return std::make_unique<X11Driver>(); }}),
                         contract::backendName);

}  // namespace
