/*
 * Runs the shared desktop contract tests against the simulated desktop. The factory at the end
 * builds a driver that owns its own desktop, so windows, pids and displays start afresh with each
 * driver. Driver calls go straight to the simulated windows, keyboard, key grabs and displays,
 * while two maps remember which pid and which display id were handed out. Results that arrive by
 * posted events need settle() before a test looks at them.
 */
#include "../../contract/DesktopContract.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyGrabs.h"
#include "platform/sim/SimWindows.h"

using contract::DesktopContractTest;

namespace {

class SimDriver : public contract::DesktopDriver {
 public:
  platform::Platform& platform() override { return desktop_; }
  WindowId makeWindow(Size size, bool fixedSize) override {
    // Each window gets an application of its own: the first has pid 4100 and "App 4100", the next
    // 4101. Activating one window's application therefore never means another window of the
    // driver.
    const std::int32_t pid = nextPid_++;
    ax().addApplication(pid, QStringLiteral("org.example.App%1").arg(pid),
                        QStringLiteral("App %1").arg(pid));
    const WindowId id = ax().addWindow(pid, Rect(100, 100, size.width, size.height));
    if (fixedSize) ax().setSizeSettable(id, false);
    ax().activate(pid);
    pids_[id] = pid;
    return id;
  }
  // operator[] adds a missing entry, so a window this driver did not make yields pid 0.
  std::int32_t pidOf(WindowId window) override { return pids_[window]; }
  std::optional<Rect> frameOf(WindowId window) override {
    const auto* w = ax().window(window);
    return w ? std::optional<Rect>(w->frame) : std::nullopt;
  }
  void focus(WindowId window) override {
    ax().focusWindow(window);
    ax().activate(pids_[window]);
  }
  void destroy(WindowId window) override { ax().removeWindow(window); }
  void moveElsewhere(WindowId window, Point origin) override { ax().moveWindow(window, origin); }
  void pressHotKey(std::uint32_t keyCode, std::uint32_t modifiers) override {
    desktop_.simKeyGrabs().press(keyCode, modifiers);
  }
  void holdModifiers(std::uint64_t flags) override { desktop_.simKeyboard().holdModifiers(flags); }
  void attachDisplay(const QString& name, const Rect& bounds) override {
    // A name keeps its id for good: the first name gets 7, a second 8, and attaching the first
    // again reuses 7 without using up 9.
    const auto [it, added] = displayIds_.try_emplace(name, nextDisplay_);
    if (added) ++nextDisplay_;
    desktop_.simDisplays().attach(it->second, bounds);
  }
  void detachDisplay(const QString& name) override {
    // The map entry stays, so the display comes back under the same id.
    desktop_.simDisplays().detach(displayIds_[name]);
  }
  void settle() override { contract::runPostedEvents(); }

 private:
  platform::sim::SimWindows& ax() { return desktop_.simWindows(); }
  platform::sim::SimDesktop desktop_;
  std::map<WindowId, std::int32_t> pids_;
  std::int32_t nextPid_ = 4100;
  std::map<QString, platform::DisplayId> displayIds_;
  platform::DisplayId nextDisplay_ = 7;
};

INSTANTIATE_TEST_SUITE_P(Contract, DesktopContractTest,
                         ::testing::Values(contract::Backend{
                             "Sim", [] { return std::make_unique<SimDriver>(); }}),
                         contract::backendName);

}  // namespace
