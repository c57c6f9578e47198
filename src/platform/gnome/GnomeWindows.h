#pragma once

#include <QJsonObject>
#include <QObject>
#include <map>
#include <memory>

#include "platform/WindowService.h"
#include "platform/gnome/HandlerList.h"

namespace platform::gnome {

class GnomeShellAgent;

// Other applications' windows through the extension's agent. A window is the shell's
// window id; an application is known by the desktop-entry id the shell matched to the
// window, else by its class (X11) or app id (Wayland), as the X11 backend knows it.
//
// Each description the agent gives is kept until the event loop turns again (or the window
// changes): a press asks a dozen questions about one window in one turn, and each would
// otherwise be a round trip through the shell's main loop.
class GnomeWindows : public QObject, public WindowService {
  Q_OBJECT

 public:
  explicit GnomeWindows(GnomeShellAgent& agent);
  ~GnomeWindows() override;

  // The application of a window the agent described, as the workspace names it.
  static FrontApplication applicationOf(const QJsonObject& window);
  // The frame the agent wrote ({x, y, width, height}); none when it is not one.
  static std::optional<Rect> rectOf(const QJsonValue& value);

  bool isTrusted() override;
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
  class Watch;
  // The agent's description of the focused window / of a window; none when there is none.
  std::optional<QJsonObject> focused();
  std::optional<QJsonObject> describe(WindowId window);
  void changed(WindowId window, const QString& change);
  void rewatch();
  // Keeps the description for the rest of this turn of the event loop.
  void remember(WindowId window, const QJsonObject& description);
  void forget();

  GnomeShellAgent& agent_;
  // Handlers per watched window; the agent watches a window while it has any.
  std::map<WindowId, std::shared_ptr<HandlerList<WindowChange>>> watched_;
  HandlerList<std::int32_t> focusHandlers_;
  // Descriptions of this turn of the event loop; the focused window's, once asked.
  std::map<WindowId, QJsonObject> described_;
  std::optional<std::optional<QJsonObject>> focused_;
  bool forgetting_ = false;
};

}  // namespace platform::gnome
