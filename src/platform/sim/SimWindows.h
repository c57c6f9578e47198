#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "geometry/Rect.h"
#include "platform/WindowService.h"

namespace platform::sim {

class SimWorkspace;

// Applications owning windows. Windows have a frame, movable and resizable flags, size
// limits and size steps (the owner clamps every size it is given and rounds it down to its
// steps, as real applications do); each application has a focused and a main window; the
// front application is the workspace's frontmost one; activate focuses a window and makes
// its application frontmost. Every moveResize is recorded. Change notices fire when a
// window moves or is resized (by a test or by a request) or goes, focus notices when an
// application's main window changes; both reach subscribers on a later turn of the Qt
// event loop, and are held while a menu is being tracked.
class SimWindows : public WindowService {
 public:
  using WindowId = platform::WindowId;

  struct Window {
    WindowId id = 0;
    std::int32_t pid = -1;
    QString title;
    Rect frame;
    bool positionSettable = true;
    bool sizeSettable = true;
    Size minSize;  // 0 = no lower limit beyond zero
    Size maxSize;  // 0 = no upper limit in that axis
    // Steps the owner takes sizes in, counted from the minimum size (a terminal's cells);
    // 0 = any size in that axis.
    Size resizeIncrements;
  };

  // One moveResize call, with the frame the window got (none when refused).
  struct Request {
    WindowId window = 0;
    Rect frame;
    std::optional<Rect> result;
  };

  explicit SimWindows(SimWorkspace& workspace);
  ~SimWindows() override;
  SimWindows(const SimWindows&) = delete;
  SimWindows& operator=(const SimWindows&) = delete;

  // Applications are registered with the workspace too; `activate` makes one frontmost.
  void addApplication(std::int32_t pid, const QString& identifier, const QString& name,
                      const QString& location = {});
  // The application quits: its windows vanish.
  void removeApplication(std::int32_t pid);
  void activate(std::int32_t pid, bool notify = true);

  // A new window of `pid`; the first window of an application becomes focused and main.
  WindowId addWindow(std::int32_t pid, const Rect& frame, const QString& title = {});
  // The window vanishes.
  void removeWindow(WindowId id);
  const Window* window(WindowId id) const;
  void setPositionSettable(WindowId id, bool settable);
  void setSizeSettable(WindowId id, bool settable);
  void setMinSize(WindowId id, Size size);
  void setMaxSize(WindowId id, Size size);
  void setResizeIncrements(WindowId id, Size increments);
  void setTitle(WindowId id, const QString& title);
  // The owner moves or resizes the window (sizes are clamped); notices follow.
  void moveWindow(WindowId id, Point origin);
  void resizeWindow(WindowId id, Size size);
  void setFrame(WindowId id, const Rect& frame);
  void focusWindow(WindowId id);
  // Makes the window its application's main window and notifies the focus subscribers.
  void setMainWindow(WindowId id);
  WindowId mainWindow(std::int32_t pid) const;

  // While untrusted, nothing can be read or moved.
  void setTrusted(bool trusted) { trusted_ = trusted; }
  // How often requestTrust was called.
  int promptCount() const { return prompts_; }
  // While on, notices are held; turning it off delivers them on a later turn.
  void setMenuTracking(bool tracking);

  const std::vector<Request>& requests() const { return requests_; }
  void clearRecords() { requests_.clear(); }
  // Live change and focus subscriptions.
  int subscriptionCount() const;

  bool isTrusted() override { return trusted_; }
  bool requestTrust() override;
  std::optional<FrontApplication> frontApplication() override;
  std::optional<WindowId> focusedWindow(std::int32_t processIdentifier) override;
  bool isRunning(std::int32_t processIdentifier) override;
  FocusSnapshot focusSnapshot() override;
  bool exists(WindowId window) override;
  std::int32_t processOf(WindowId window) override;
  std::optional<QString> title(WindowId window) override;
  std::optional<Rect> frame(WindowId window) override;
  bool canMove(WindowId window) override;
  bool canResize(WindowId window) override;
  Size resizeIncrements(WindowId window) override;
  void moveResize(WindowId window, const Rect& frame, FrameHandler done) override;
  bool activate(WindowId window) override;
  std::unique_ptr<Subscription> subscribeChanges(WindowId window, ChangeHandler handler) override;
  std::unique_ptr<Subscription> subscribeFocusChanges(FocusHandler handler) override;

 private:
  class Entry;
  struct Application {
    std::int32_t pid = -1;
    QString identifier;
    QString name;
    WindowId focused = 0;
    WindowId main = 0;
  };
  // A notice waiting for its turn of the loop: a window's change, or (window 0) a focus
  // change of the application `pid`.
  struct Pending {
    WindowId window = 0;
    WindowChange change = WindowChange::Moved;
    std::int32_t pid = -1;
  };
  // Shared with the subscriptions, which may outlive this service.
  struct Handlers {
    std::map<int, std::pair<WindowId, ChangeHandler>> changes;
    std::map<int, FocusHandler> focus;
    int next = 1;
  };

  Window* findWindow(WindowId id);
  Application* findApplication(std::int32_t pid);
  const Window* readable(WindowId id) const;
  void applyFrame(Window& w, const Rect& frame);
  void post(Pending pending);
  void scheduleFlush();
  void flush();

  SimWorkspace& workspace_;
  std::vector<Application> apps_;
  std::vector<Window> windows_;
  bool trusted_ = true;
  int prompts_ = 0;
  bool menuTracking_ = false;
  bool flushScheduled_ = false;
  std::vector<Pending> pending_;
  std::vector<Request> requests_;
  std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::sim
