#pragma once

#include "platform/KeyGrabService.h"
#include "platform/WindowService.h"

namespace platform {

// The windows of a process without a window system: none, and nothing may be moved.
class NoWindows : public WindowService {
 public:
  bool isTrusted() override { return false; }
  // Asking changes nothing: isTrusted() stays false afterwards.
  bool requestTrust() override { return false; }
  std::optional<FrontApplication> frontApplication() override { return std::nullopt; }
  std::optional<WindowId> focusedWindow(std::int32_t) override { return std::nullopt; }
  bool isRunning(std::int32_t) override { return false; }
  FocusSnapshot focusSnapshot() override { return {}; }
  bool exists(WindowId) override { return false; }
  // -1 stands for no process, the same value a default RunningApplication carries.
  std::int32_t processOf(WindowId) override { return -1; }
  std::optional<QString> title(WindowId) override { return std::nullopt; }
  std::optional<Rect> frame(WindowId) override { return std::nullopt; }
  bool canMove(WindowId) override { return false; }
  bool canResize(WindowId) override { return false; }
  Size resizeIncrements(WindowId) override { return {}; }
  // `done` may be empty; otherwise it runs inside the call, so the caller must be ready for it
  // before moveResize returns.
  void moveResize(WindowId, const Rect&, FrameHandler done) override;
  bool activate(WindowId) override { return false; }
  std::unique_ptr<Subscription> subscribeChanges(WindowId, ChangeHandler) override {
    return std::make_unique<Subscription>();
  }
  std::unique_ptr<Subscription> subscribeFocusChanges(FocusHandler) override {
    return std::make_unique<Subscription>();
  }
};

// The key grabs of a process without a window system: no key exists.
class NoKeyGrabs : public KeyGrabService {
 public:
  // No grab ever succeeds, which is why release() has nothing to undo.
  GrabResult grab(KeyCombination) override { return GrabResult::NoSuchKey; }
  void release(KeyCombination) override {}
  std::unique_ptr<Subscription> subscribePresses(PressHandler) override {
    return std::make_unique<Subscription>();
  }
  std::unique_ptr<Subscription> subscribeMappingChanges(std::function<void()>) override {
    return std::make_unique<Subscription>();
  }
  // False here and below although grab() fails: the key is missing, not taken by someone else.
  bool isHeldByAnotherProgram(KeyCombination) override { return false; }
  bool isHeldByRunningInstance(KeyCombination) override { return false; }
};

}  // namespace platform
