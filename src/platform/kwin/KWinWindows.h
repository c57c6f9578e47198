#pragma once

#include <QObject>
#include <map>
#include <memory>
#include <optional>

#include "platform/WindowService.h"

namespace platform::kwin {

class KWinApplications;
class KWinBridge;

// Other applications' windows as Paneward's KWin script reports them. Reads answer from the
// last reports (the script sends every change as it happens); a move is one command to the
// script, done once the window shows the frame asked for, or once its changes have settled
// (a Wayland client takes its new size on its own next commit, and a terminal rounds it to
// its character cells).
class KWinWindows : public QObject, public WindowService {
  Q_OBJECT

 public:
  KWinWindows(KWinBridge& bridge, KWinApplications& applications);
  ~KWinWindows() override;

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
  class Entry;
  struct Handlers {
    std::map<int, std::pair<WindowId, ChangeHandler>> changes;
    std::map<int, FocusHandler> focus;
    int next = 1;
  };
  struct PendingMove;

  void windowChanged(WindowId id, std::optional<Rect> previous);
  void windowRemoved(WindowId id);
  void activeChanged();
  void moveAnswered(int request, std::optional<Rect> frame);
  void settled(int request);
  void finish(int request);
  void notify(WindowId id, WindowChange change);

  KWinBridge& bridge_;
  KWinApplications& applications_;
  std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
  std::map<int, std::unique_ptr<PendingMove>> moves_;
  std::int32_t lastFocusedPid_ = -1;
};

}  // namespace platform::kwin
