#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "archive/Codable.h"
#include "platform/KeyGrabService.h"

class KeyedUnarchiver;

// One global shortcut: a virtual key code, device-independent modifier flags and a free
// tag, with a weakly held target and the action performed on it when the shortcut is
// pressed. The registration fields belong to the hot-key registry.
class CarbonKeyEvent : public std::enable_shared_from_this<CarbonKeyEvent>, public Codable {
 public:
  using Action = std::function<void(const std::shared_ptr<void>& target,
                                    const std::shared_ptr<CarbonKeyEvent>& event)>;

  CarbonKeyEvent() = default;
  static std::shared_ptr<CarbonKeyEvent> carbonEventWithKeyCode(std::uint64_t keyCode,
                                                                std::uint64_t modifierFlags);

  // Keyed archiving of keyCode, modifierFlags and tag (number objects). A value that is
  // not a number fails the read and gives null.
  static std::shared_ptr<CarbonKeyEvent> initWithCoder(KeyedUnarchiver& coder);
  // Makes the class known to the keyed unarchiver (once; later calls do nothing).
  static void registerArchiveClass();
  QStringList classChain() const override;
  void encodeWithCoder(KeyedArchiver& coder) const override;

  void setTarget(std::weak_ptr<void> target, Action action);
  // Binds a member function of the target, which is held weakly.
  template <typename T>
  void setTarget(const std::shared_ptr<T>& target,
                 void (T::*method)(const std::shared_ptr<CarbonKeyEvent>&)) {
    setTarget(std::weak_ptr<void>(target),
              [method](const std::shared_ptr<void>& t, const std::shared_ptr<CarbonKeyEvent>& e) {
                (static_cast<T*>(t.get())->*method)(e);
              });
  }

  // Queues the action on the main thread and returns; logs when there is no target.
  void invoke();
  // The glyph text of the shortcut (what usage events carry).
  QString presentableKeyboardShortcut() const;
  // The shortcut as the user sees it: words or glyphs, as the user default says.
  QString displayText() const;

  std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t tag) { tag_ = tag; }
  std::uint64_t modifierFlags() const { return modifierFlags_; }
  void setModifierFlags(std::uint64_t flags) { modifierFlags_ = flags; }
  std::uint64_t keyCode() const { return keyCode_; }
  void setKeyCode(std::uint64_t keyCode) { keyCode_ = keyCode; }
  std::shared_ptr<void> target() const { return target_.lock(); }
  const Action& action() const { return action_; }
  void setAction(Action action) { action_ = std::move(action); }

  // Registration state, set and used by the hot-key registry only: the identifier it
  // registered the event under, and the combination it holds a grab of for it, if any.
  struct HotKeyId {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
  };
  HotKeyId hotKeyId;
  std::optional<platform::KeyCombination> grabbed;

 private:
  std::int64_t tag_ = 0;
  std::uint64_t modifierFlags_ = 0;
  std::uint64_t keyCode_ = 0;
  std::weak_ptr<void> target_;
  Action action_;
};
