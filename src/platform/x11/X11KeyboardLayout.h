#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <map>
#include <optional>

#include "platform/KeyboardLayout.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform::x11 {

class X11Connection;

// The server's keyboard through XKB: the current keymap and layout group, followed as
// they change. Virtual key codes map to X key codes as evdev code + 8 when the server
// uses evdev key codes, else through the keysym the key types on a US layout.
class X11KeyboardLayout : public KeyboardLayout {
 public:
  explicit X11KeyboardLayout(X11Connection& connection);
  ~X11KeyboardLayout() override;

  QString charactersForKeyCode(std::uint16_t keyCode) override;
  VirtualKey translateKeyEvent(const QKeyEvent& event) override;
  std::uint64_t modifierFlagsFromToolkit(int qtModifiers) override;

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

  X11Connection& connection_;
  int listener_ = 0;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  std::int32_t deviceId_ = -1;
  std::uint8_t xkbEventBase_ = 0;
  std::uint32_t group_ = 0;
  bool evdev_ = true;
  std::map<int, std::function<void()>> keymapListeners_;
  int nextKeymapListener_ = 1;
};

}  // namespace platform::x11
