#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/HotKeyService.h"

namespace platform::x11 {

class X11Connection;
class X11KeyboardLayout;

// Global hot keys as passive key grabs on the root window, one for each combination of
// the lock modifiers (CapsLock, NumLock, ScrollLock) so a key works whichever are on.
// A press goes to the handlers installed on the application target, newest first.
class X11HotKeys : public HotKeyService {
 public:
  X11HotKeys(X11Connection& connection, X11KeyboardLayout& keyboard);
  ~X11HotKeys() override;

  EventTargetRef applicationEventTarget() override { return &target_; }
  OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id,
                               EventTargetRef target, std::uint32_t options,
                               EventHotKeyRef* outRef) override;
  OSStatus unregisterEventHotKey(const EventHotKeyRef& ref) override;
  OSStatus installEventHandler(EventTargetRef target, EventHandlerProcPtr handler,
                               std::uint32_t numTypes, const EventTypeSpec* types, void* userData,
                               EventHandlerRef* outRef) override;
  OSStatus removeEventHandler(const EventHandlerRef& ref) override;
  OSStatus getEventParameter(EventRef event, std::uint32_t name, std::uint32_t type,
                             std::uint32_t* outActualType, std::size_t bufferSize,
                             std::size_t* outActualSize, void* outData) override;
  // Tries the grab (every lock variant) and gives it back at once: BadAccess means held.
  bool isHeldByAnotherClient(std::uint32_t keyCode, std::uint32_t modifiers) override;
  // Reads what the owner of the selection _PANEWARD_HOT_KEYS_S<screen> announces.
  bool isHeldByRunningInstance(std::uint32_t keyCode, std::uint32_t modifiers) override;
  // After a MappingNotify or an XKB keymap notice, once every registration is grabbed again.
  std::unique_ptr<Subscription> subscribeMappingChanges(std::function<void()> handler) override;
  // A single-shot timer on the main loop.
  std::unique_ptr<Subscription> scheduleOnce(std::chrono::milliseconds delay,
                                             std::function<void()> fire) override;

  // X modifier mask of hot-key modifiers (Command → Mod4, Option → Mod1).
  static std::uint16_t xModifiers(std::uint32_t hotKeyModifiers);
  std::size_t grabCount() const { return registrations_.size(); }
  // Runs after each press has been handed to the handlers (what they posted is queued).
  void setDeliveredHandler(std::function<void()> handler) { delivered_ = std::move(handler); }
  // Runs when a registered press arrives, before its handlers are posted: questions sent
  // from here are answered while the press waits for its turn of the loop.
  void setPressedHandler(std::function<void()> handler) { pressed_ = std::move(handler); }

 private:
  class Registration;
  class Handler;
  class MappingSubscription;
  class Timer;
  using MappingHandlers = std::map<int, std::function<void()>>;
  struct Grab {
    xcb_keycode_t keyCode;
    std::uint16_t modifiers;
    auto operator<=>(const Grab&) const = default;  // NOLINT(modernize-use-nullptr)
  };

  // Grabs every lock variant of `grab`, checked; on any refusal gives back the variants it
  // got and answers false.
  bool grabAllVariants(const Grab& grab);
  void ungrabAllVariants(const Grab& grab);
  // Gives back the grabs unregistered during the last turn of the loop and not taken again.
  void releaseUnclaimed();
  void readLockMasks();
  std::vector<std::uint16_t> lockVariants() const;
  void regrabAll();
  // Announces the grabs this process holds (live and still releasing) on a window of its
  // own that owns the selection _PANEWARD_HOT_KEYS_S<screen>, in its property
  // _PANEWARD_HOT_KEYS (CARDINALs, key code | modifiers << 8). The window is made with the
  // first grab, so a process that only asks (diagnose) never takes the selection; it goes
  // with the connection, so an announcement never outlives its process.
  void announceGrabs();
  bool internAnnouncementAtoms();
  void onKeyPress(const xcb_key_press_event_t* event);
  void deliver(EventHotKeyID id);

  X11Connection& connection_;
  X11KeyboardLayout& keyboard_;
  int listener_ = 0;
  int keymapListener_ = 0;
  std::function<void()> delivered_;
  std::function<void()> pressed_;
  EventTargetHandle target_;
  std::uint16_t numLockMask_ = 0;
  std::uint16_t scrollLockMask_ = 0;
  // Live registrations by their grab; a combination is held once.
  std::map<Grab, std::weak_ptr<Registration>> registrations_;
  // Unregistered grabs still held until the end of the turn: re-registering the same
  // combination (the set is rebuilt on every change of application) keeps the grab, so
  // a press never finds the key free in between.
  std::set<Grab> releasing_;
  std::vector<std::weak_ptr<Handler>> handlers_;  // in install order
  std::set<xcb_keycode_t> down_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  xcb_window_t announcer_ = XCB_WINDOW_NONE;
  xcb_atom_t selectionAtom_ = XCB_ATOM_NONE;
  xcb_atom_t propertyAtom_ = XCB_ATOM_NONE;
  std::vector<std::uint32_t> announced_;
  // Shared with the subscriptions, which may outlive this service.
  std::shared_ptr<MappingHandlers> mappingHandlers_ = std::make_shared<MappingHandlers>();
  int nextMappingHandler_ = 1;
};

}  // namespace platform::x11
