/*
 * Turns virtual key codes, X key codes and Qt key events into one another, and a key into the text
 * it types, from a keymap and state that follow the server. The constructor reads the keymap, then
 * a connection listener either reloads it or updates the state. With XKB both paths go through
 * chooseTextGroup, which sets the layout group charactersForKeyCode reads. A reload calls the
 * keymap listeners last, so they see the new keymap. Without a keymap, key text falls back to the
 * US characters of VirtualKeyTable.
 */
#include "platform/x11/X11KeyboardLayout.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <QKeyEvent>
#include <cstdlib>

#include "platform/LogCategories.h"
#include "platform/LogSink.h"
#include "platform/common/VirtualKeyTable.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/XkbProtocol.h"

namespace platform::x11 {
namespace {

// The spacing characters that show the accents of dead keys.
struct DeadKey {
  xkb_keysym_t keysym;
  char32_t accent;
};
constexpr DeadKey kDeadKeys[] = {
    {XKB_KEY_dead_grave, U'`'},
    {XKB_KEY_dead_acute, U'\u00B4'},
    {XKB_KEY_dead_circumflex, U'^'},
    {XKB_KEY_dead_tilde, U'~'},
    {XKB_KEY_dead_macron, U'\u00AF'},
    {XKB_KEY_dead_breve, U'\u02D8'},
    {XKB_KEY_dead_abovedot, U'\u02D9'},
    {XKB_KEY_dead_diaeresis, U'\u00A8'},
    {XKB_KEY_dead_abovering, U'\u02DA'},
    {XKB_KEY_dead_doubleacute, U'\u02DD'},
    {XKB_KEY_dead_caron, U'\u02C7'},
    {XKB_KEY_dead_cedilla, U'\u00B8'},
    {XKB_KEY_dead_ogonek, U'\u02DB'},
    {XKB_KEY_dead_iota, U'\u037A'},
    {XKB_KEY_dead_voiced_sound, U'\u309B'},
    {XKB_KEY_dead_semivoiced_sound, U'\u309C'},
    {XKB_KEY_dead_abovecomma, U'\u1FBF'},
    {XKB_KEY_dead_abovereversedcomma, U'\u1FFE'},
    {XKB_KEY_dead_currency, U'\u00A4'},
};

// 0 for a keysym that is no dead key or one without a spacing form.
char32_t spacingCharacterOfDeadKey(xkb_keysym_t keysym) {
  // XKB_KEY_dead_acute gives U+00B4, while XKB_KEY_a is not in the table and gives 0, which the
  // caller tests as false.
  for (const DeadKey& d : kDeadKeys) {
    if (d.keysym == keysym) return d.accent;
  }
  return 0;
}

}  // namespace

X11KeyboardLayout::X11KeyboardLayout(X11Connection& connection, LogSink& log)
    : connection_(connection), log_(log) {
  xcb_connection_t* c = connection_.xcb();
  std::uint8_t eventBase = 0;
  // If this fails, context_ stays null and deviceId_ stays -1, the pair reloadKeymap tests before
  // it asks the server for a keymap.
  if (xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                  &eventBase, nullptr) == 1) {
    xkbEventBase_ = eventBase;
    deviceId_ = xkb_x11_get_core_keyboard_device_id(c);
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  }
  if (context_ && deviceId_ >= 0) {
    // Notices are selected before the keymap is read, so a change made in between still produces
    // an event.
    xkbSelectNotices(c, static_cast<std::uint16_t>(deviceId_));
    reloadKeymap();
  } else {
    log_.log(logcat::x11(), LogLevel::Info,
             QStringLiteral("No XKB: key text is that of a US layout"));
  }
  listener_ = connection_.addListener([this](const xcb_generic_event_t* event) {
    // The top bit only marks events sent by another client, so it is masked off before comparing
    // types.
    const std::uint8_t type = event->response_type & 0x7f;
    // This core event is handled ahead of the keymap test: without XKB reloadKeymap reads nothing
    // but still tells the keymap listeners.
    if (type == XCB_MAPPING_NOTIFY) {
      reloadKeymap();
      return;
    }
    // XKB events share one event type and are told apart by xkbReadNotice. state_ is set only
    // together with keymap_, so this test also keeps a null state out of the update below.
    if (!keymap_ || type != xkbEventBase_) return;
    XkbStateNotice s{};
    switch (xkbReadNotice(event, &s)) {
      case XkbNoticeKeymap:
        reloadKeymap();
        break;
      case XkbNoticeState:
        xkb_state_update_mask(state_, s.baseMods, s.latchedMods, s.lockedMods,
                              static_cast<xkb_layout_index_t>(s.baseGroup),
                              static_cast<xkb_layout_index_t>(s.latchedGroup), s.lockedGroup);
        group_ = s.group;
        chooseTextGroup();
        break;
      case XkbNoticeOther:
        break;
    }
  });
}

X11KeyboardLayout::~X11KeyboardLayout() {
  // The listener captures this, so it has to go before the objects it uses are released.
  connection_.removeListener(listener_);
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (context_) xkb_context_unref(context_);
}

// The old keymap and state are replaced only once both new ones exist. On failure the previous
// pair stays in use, so the two always match.
void X11KeyboardLayout::reloadKeymap() {
  if (context_ && deviceId_ >= 0) {
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, connection_.xcb(), deviceId_,
                                                        XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap) {
      xkb_state* state = xkb_x11_state_new_from_device(keymap, connection_.xcb(), deviceId_);
      if (state) {
        if (state_) xkb_state_unref(state_);
        if (keymap_) xkb_keymap_unref(keymap_);
        keymap_ = keymap;
        state_ = state;
        // The group is taken from the fresh state, since a reload need not be followed by a state
        // notice.
        group_ = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
      } else {
        xkb_keymap_unref(keymap);
      }
    }
    readKeycodesName();
    // Indexed by group number, so it must be rebuilt for the new keymap before chooseTextGroup
    // looks up group_ in it.
    latinGroups_.clear();
    if (keymap_) {
      for (xkb_layout_index_t g = 0; g < xkb_keymap_num_layouts(keymap_); ++g) {
        latinGroups_.push_back(typesLatinLetters(g));
      }
    }
    chooseTextGroup();
  }
  // The loop runs over a copy, so a listener may add or remove listeners without invalidating it;
  // one added here first runs at the next reload.
  for (auto& [id, listener] : std::map<int, std::function<void()>>(keymapListeners_)) {
    listener();
  }
}

void X11KeyboardLayout::readKeycodesName() {
  xcb_connection_t* c = connection_.xcb();
  const xcb_atom_t atom = xkbKeycodesName(c, static_cast<std::uint16_t>(deviceId_));
  // Without a name evdev_ keeps its last value, which is true at the start.
  if (atom == XCB_ATOM_NONE) return;
  xcb_get_atom_name_reply_t* name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
  if (!name) return;
  // The name in the reply has no terminating NUL, so its length is passed, and the bytes are
  // copied before the reply is freed.
  const QByteArray text(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
  std::free(name);
  // "evdev+aliases(qwerty)" on Xorg with evdev or libinput, Xvfb and XWayland.
  evdev_ = text.startsWith("evdev");
}

// Looks only at the first group without Shift (layout 0, level 0). When several keys carry the
// symbol, the lowest key code wins.
std::optional<xcb_keycode_t> X11KeyboardLayout::keyCodeForKeysym(std::uint32_t keysym) {
  if (!keymap_ || keysym == XKB_KEY_NoSymbol) return std::nullopt;
  const xkb_keycode_t min = xkb_keymap_min_keycode(keymap_);
  // A keymap may go beyond 255, but an xcb_keycode_t holds one byte.
  const xkb_keycode_t max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
  for (xkb_keycode_t kc = min; kc <= max; ++kc) {
    const xkb_keysym_t* syms = nullptr;
    const int n = xkb_keymap_key_get_syms_by_level(keymap_, kc, 0, 0, &syms);
    for (int i = 0; i < n; ++i) {
      if (syms[i] == keysym) return static_cast<xcb_keycode_t>(kc);
    }
  }
  return std::nullopt;
}

// True only if all 26 letters can be typed in the group without modifiers. The scratch state keeps
// the user's held keys and locks out of the answer.
bool X11KeyboardLayout::typesLatinLetters(std::uint32_t group) {
  xkb_state* plain = xkb_state_new(keymap_);
  if (!plain) return false;
  xkb_state_update_mask(plain, 0, 0, 0, 0, 0, group);
  std::uint32_t letters = 0;  // bit i: the letter 'a' + i
  const xkb_keycode_t min = xkb_keymap_min_keycode(keymap_);
  const xkb_keycode_t max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
  for (xkb_keycode_t kc = min; kc <= max; ++kc) {
    const xkb_keysym_t* syms = nullptr;
    // A key can have fewer groups than the keymap, so the state is asked which of the key's own
    // layouts applies.
    const int n = xkb_keymap_key_get_syms_by_level(keymap_, kc, xkb_state_key_get_layout(plain, kc),
                                                   0, &syms);
    for (int i = 0; i < n; ++i) {
      const xkb_keysym_t lower = xkb_keysym_to_lower(syms[i]);
      // XKB_KEY_c sets bit 2, for instance; a letter found on two keys sets the same bit again.
      if (lower >= XKB_KEY_a && lower <= XKB_KEY_z) letters |= 1U << (lower - XKB_KEY_a);
    }
  }
  xkb_state_unref(plain);
  return letters == (1U << 26) - 1;
}

// With latinGroups_ {false, true}, group 0 is replaced by 1 and group 1 is kept; with {false,
// false} the current group stays. A group_ past the end of the list counts as not Latin.
void X11KeyboardLayout::chooseTextGroup() {
  std::uint32_t chosen = group_;
  if (group_ >= latinGroups_.size() || !latinGroups_[group_]) {
    for (std::uint32_t g = 0; g < latinGroups_.size(); ++g) {
      if (latinGroups_[g]) {
        chosen = g;
        break;
      }
    }
  }
  // State notices also lead here, so only a change of the text group is logged.
  if (chosen != textGroup_) {
    log_.log(logcat::x11(), LogLevel::Debug,
             QStringLiteral("Key text from layout group %1 (the current group is %2)")
                 .arg(chosen)
                 .arg(group_));
  }
  textGroup_ = chosen;
}

std::optional<xcb_keycode_t> X11KeyboardLayout::xKeyCode(std::uint16_t virtualKeyCode) {
  const VirtualKeyTable::Entry* entry = VirtualKeyTable::fromKeyCode(virtualKeyCode);
  if (!entry) return std::nullopt;
  if (evdev_) {
    // Evdev code 30 becomes X key code 38; 248 would become 256, which does not fit in a byte.
    if (entry->evdevCode + 8 > 255) return std::nullopt;
    return static_cast<xcb_keycode_t>(entry->evdevCode + 8);
  }
  // Other key codes: find the key that types the same symbol as on a US layout.
  const QString chars = QString::fromLatin1(entry->usCharacters);
  // Only a single character can be looked up as a keysym, so keys with empty or longer text have
  // no answer here.
  if (chars.size() != 1) return std::nullopt;
  return keyCodeForKeysym(xkb_utf32_to_keysym(chars.at(0).unicode()));
}

std::optional<std::uint16_t> X11KeyboardLayout::virtualKeyCode(xcb_keycode_t xKeyCode) {
  if (evdev_) {
    // X key codes below 8 have no evdev code, and the subtraction would go negative.
    if (xKeyCode < 8) return std::nullopt;
    if (const VirtualKeyTable::Entry* e = VirtualKeyTable::fromEvdev(xKeyCode - 8)) {
      return e->keyCode;
    }
    return std::nullopt;
  }
  if (!keymap_) return std::nullopt;
  const xkb_keysym_t* syms = nullptr;
  if (xkb_keymap_key_get_syms_by_level(keymap_, xKeyCode, 0, 0, &syms) < 1) {
    return std::nullopt;
  }
  const std::uint32_t ch = xkb_keysym_to_utf32(syms[0]);
  // The table is compared as single chars, so only ASCII can match; 0 means the keysym has no
  // character.
  if (ch == 0 || ch > 0x7f) return std::nullopt;
  for (std::uint16_t vk = 0; vk < 128; ++vk) {
    const VirtualKeyTable::Entry* e = VirtualKeyTable::fromKeyCode(vk);
    // The zero second character demands a one-character entry. Keypad entries are skipped so that
    // a digit resolves to the main key, and the lowest matching code is returned.
    if (e && e->usCharacters[0] == static_cast<char>(ch) && e->usCharacters[1] == 0 && !e->keypad) {
      return vk;
    }
  }
  return std::nullopt;
}

QString X11KeyboardLayout::charactersForKeyCode(std::uint16_t keyCode) {
  const VirtualKeyTable::Entry* entry = VirtualKeyTable::fromKeyCode(keyCode);
  if (!entry) return {};
  if (!keymap_) return QString::fromLatin1(entry->usCharacters);
  const std::optional<xcb_keycode_t> kc = xKeyCode(keyCode);
  if (!kc) return {};
  // What the key types in the text group with no modifiers held.
  xkb_state* plain = xkb_state_new(keymap_);
  if (!plain) return {};
  xkb_state_update_mask(plain, 0, 0, 0, 0, 0, textGroup_);
  // Dead keys are tested first because they yield no UTF-8 text, which would end in an empty
  // result below.
  if (const char32_t accent = spacingCharacterOfDeadKey(xkb_state_key_get_one_sym(plain, *kc))) {
    xkb_state_unref(plain);
    return QString::fromUcs4(&accent, 1);
  }
  char buffer[64] = {};
  const int n = xkb_state_key_get_utf8(plain, *kc, buffer, sizeof buffer);
  xkb_state_unref(plain);
  if (n <= 0) return {};
  // The returned length is what the full text needs, even if it was cut, so it is capped at the 63
  // bytes that fit before the NUL.
  QString text = QString::fromUtf8(buffer, std::min<int>(n, sizeof buffer - 1));
  // Control characters (Return, Tab, Escape, Delete) are named by the shortcut text.
  for (const QChar ch : text) {
    if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
      return QString::fromLatin1(entry->usCharacters);
  }
  return text;
}

VirtualKey X11KeyboardLayout::translateKeyEvent(const QKeyEvent& event) {
  VirtualKey key;
  key.modifierFlags = VirtualKeyTable::modifierFlagsFromQt(event.modifiers());
  const quint32 scanCode = event.nativeScanCode();
  std::optional<std::uint16_t> vk;
  // The native scan code is tried first because it names the physical key, whatever the layout
  // types. The range check also keeps the cast to one byte lossless.
  if (scanCode > 8 && scanCode <= 255) vk = virtualKeyCode(static_cast<xcb_keycode_t>(scanCode));
  if (!vk) {
    // The keypad flag separates keys that share a Qt key code, such as the two sets of digits. If
    // this lookup fails too, the modifier flags are still returned but valid is not set.
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    if (const VirtualKeyTable::Entry* e = VirtualKeyTable::fromQtKey(event.key(), keypad)) {
      vk = e->keyCode;
    }
  }
  if (vk) {
    key.valid = true;
    key.keyCode = *vk;
  }
  return key;
}

std::uint64_t X11KeyboardLayout::modifierFlagsFromToolkit(int qtModifiers) {
  return VirtualKeyTable::modifierFlagsFromQt(qtModifiers);
}

std::uint64_t X11KeyboardLayout::currentModifierFlags() {
  xcb_connection_t* c = connection_.xcb();
  // Waits for a round trip to the server. A failed query gives 0, the same as no modifiers held.
  xcb_query_pointer_reply_t* pointer =
      xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_.root()), nullptr);
  if (!pointer) return 0;
  const std::uint16_t mask = pointer->mask;
  std::free(pointer);
  std::uint64_t flags = 0;
  if (mask & XCB_MOD_MASK_SHIFT) flags |= kModifierShift;
  if (mask & XCB_MOD_MASK_CONTROL) flags |= kModifierControl;
  if (mask & XCB_MOD_MASK_1) flags |= kModifierOption;
  if (mask & XCB_MOD_MASK_4) flags |= kModifierCommand;
  return flags;
}

int X11KeyboardLayout::addKeymapListener(std::function<void()> listener) {
  // Ids count up from 1 and are not reused, so removing an old id cannot drop a newer listener.
  const int id = nextKeymapListener_++;
  keymapListeners_[id] = std::move(listener);
  return id;
}

void X11KeyboardLayout::removeKeymapListener(int id) { keymapListeners_.erase(id); }

}  // namespace platform::x11
