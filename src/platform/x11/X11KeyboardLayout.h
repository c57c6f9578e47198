#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/KeyboardLayout.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform {
class LogSink;
}

namespace platform::x11 {

class X11Connection;

// The server's keyboard through XKB: the current keymap and layout group, followed as
// they change. Virtual key codes map to X key codes as evdev code + 8 when the server
// uses evdev key codes, else through the keysym the key types on a US layout.
//
// Key text comes from an ASCII-capable group: the current one when it types the Latin
// letters, else the first group of the keymap that does (a Cyrillic or Greek layout
// shows the letters of the Latin layout beside it), else the current one. A dead key
// shows its accent as a character of its own.
class X11KeyboardLayout : public KeyboardLayout {
 public:
  X11KeyboardLayout(X11Connection& connection, LogSink& log);
  ~X11KeyboardLayout() override;

  QString charactersForKeyCode(std::uint16_t keyCode) override;
  VirtualKey translateKeyEvent(const QKeyEvent& event) override;
  std::uint64_t modifierFlagsFromToolkit(int qtModifiers) override;
  // From the pointer's modifier state: Shift, Control, Mod1 as Option, Mod4 as Command.
  std::uint64_t currentModifierFlags() override;

  std::optional<xcb_keycode_t> xKeyCode(std::uint16_t virtualKeyCode);
  std::optional<std::uint16_t> virtualKeyCode(xcb_keycode_t xKeyCode);
  bool usesEvdevKeyCodes() const { return evdev_; }
  bool haveXkb() const { return keymap_ != nullptr; }
  std::uint8_t xkbEventBase() const { return xkbEventBase_; }
  // Runs after the keymap was read again (a layout or mapping change).
  int addKeymapListener(std::function<void()> listener);
  void removeKeymapListener(int id);

 private:
  void reloadKeymap();
  void readKeycodesName();
  std::optional<xcb_keycode_t> keyCodeForKeysym(std::uint32_t keysym);
  bool typesLatinLetters(std::uint32_t group);
  void chooseTextGroup();

  X11Connection& connection_;
  LogSink& log_;
  int listener_ = 0;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  std::int32_t deviceId_ = -1;
  std::uint8_t xkbEventBase_ = 0;
  std::uint32_t group_ = 0;
  std::vector<bool> latinGroups_;  // per group of the keymap: types the Latin letters
  std::uint32_t textGroup_ = 0;    // the group key text comes from
  bool evdev_ = true;
  std::map<int, std::function<void()>> keymapListeners_;
  int nextKeymapListener_ = 1;
};

}  // namespace platform::x11
