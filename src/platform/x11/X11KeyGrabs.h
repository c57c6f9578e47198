#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/KeyGrabService.h"

namespace platform::x11 {

class X11Connection;
class X11KeyboardLayout;

// Global key combinations as passive key grabs on the root window, one for each combination
// of the lock modifiers (CapsLock, NumLock, ScrollLock), so that a key works whichever are
// on. A combination let go of stays grabbed until the end of the loop's turn: taken again
// meanwhile (the set is rebuilt on every change of application), it keeps its grab, and a
// press never finds the key free in between. A held key's repeats are no presses.
class X11KeyGrabs : public KeyGrabService {
 public:
  X11KeyGrabs(X11Connection& connection, X11KeyboardLayout& keyboard);
  ~X11KeyGrabs() override;
  X11KeyGrabs(const X11KeyGrabs&) = delete;
  X11KeyGrabs& operator=(const X11KeyGrabs&) = delete;

  // Every lock variant as a checked grab: BadAccess on any means another client holds it.
  GrabResult grab(KeyCombination combination) override;
  void release(KeyCombination combination) override;
  std::unique_ptr<Subscription> subscribePresses(PressHandler handler) override;
  // After a MappingNotify or an XKB keymap notice, once every held grab is taken again.
  std::unique_ptr<Subscription> subscribeMappingChanges(std::function<void()> handler) override;
  // Tries the grab (every lock variant) and gives it back at once.
  bool isHeldByAnotherProgram(KeyCombination combination) override;
  // Reads what the owner of the selection _PANEWARD_HOT_KEYS_S<screen> announces.
  bool isHeldByRunningInstance(KeyCombination combination) override;

  // X modifier mask of hot-key modifiers (Command → Mod4, Option → Mod1).
  static std::uint16_t xModifiers(std::uint32_t hotKeyModifiers);

 private:
  template <typename Handler>
  class HandlerSubscription;
  struct Grab {
    xcb_keycode_t keyCode;
    std::uint16_t modifiers;
    auto operator<=>(const Grab&) const = default;  // NOLINT(modernize-use-nullptr)
  };

  // The grab of a combination; none when the keyboard cannot type its key.
  std::optional<Grab> grabOf(KeyCombination combination);
  // Grabs every lock variant of `grab`, checked; on any refusal gives back the variants it
  // got and answers false.
  bool grabAllVariants(const Grab& grab);
  void ungrabAllVariants(const Grab& grab);
  // Gives back the grabs let go of during the last turn of the loop and not taken again.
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

  X11Connection& connection_;
  X11KeyboardLayout& keyboard_;
  int listener_ = 0;
  int keymapListener_ = 0;
  std::uint16_t numLockMask_ = 0;
  std::uint16_t scrollLockMask_ = 0;
  // The grabs held, with the combination each stands for; a combination is held once.
  std::map<Grab, KeyCombination> held_;
  // Let go of, still held until the end of the turn.
  std::map<Grab, KeyCombination> releasing_;
  std::set<xcb_keycode_t> down_;
  xcb_window_t announcer_ = XCB_WINDOW_NONE;
  xcb_atom_t selectionAtom_ = XCB_ATOM_NONE;
  xcb_atom_t propertyAtom_ = XCB_ATOM_NONE;
  std::vector<std::uint32_t> announced_;
  // Shared with the subscriptions, which may outlive this service.
  using PressHandlers = std::map<int, PressHandler>;
  using MappingHandlers = std::map<int, std::function<void()>>;
  std::shared_ptr<PressHandlers> pressHandlers_ = std::make_shared<PressHandlers>();
  std::shared_ptr<MappingHandlers> mappingHandlers_ = std::make_shared<MappingHandlers>();
  int nextHandler_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::x11
