/*
 * Takes passive key grabs on the X root window, turns key presses back into hot-key combinations
 * and tells other instances which keys are taken. grab() translates a combination to a keycode and
 * modifier mask, asks the server for it under each mix of lock modifiers and records it in held_,
 * where onKeyPress() looks presses up. release() only moves the entry to releasing_; a zero timer
 * ungrabs what nobody has claimed back by then. announceGrabs() publishes both maps as a property
 * on a window found through a selection. The lock masks must be read before any grab is made.
 */
#include "platform/x11/X11KeyGrabs.h"

#include <xcb/xcb_keysyms.h>

#include <QByteArray>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyboardLayout.h"

namespace platform::x11 {
namespace {

constexpr std::uint32_t kNumLockKeysym = 0xff7f;
constexpr std::uint32_t kScrollLockKeysym = 0xff14;
// The modifiers a hot key can ask for. An event's state also carries Caps Lock and the pointer
// buttons, which would spoil the exact lookup in held_.
constexpr std::uint16_t kRelevantModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Runs each handler of a snapshot that is still subscribed when its turn comes: a handler
// may subscribe or unsubscribe.
template <typename Handlers, typename... Args>
void runEach(const std::shared_ptr<Handlers>& handlers, const Args&... args) {
  // The copy also keeps the running function alive when it unsubscribes itself and its entry is
  // erased from the shared map.
  for (const auto& [id, handler] : Handlers(*handlers)) {
    if (handlers->count(id)) handler(args...);
  }
}

}  // namespace

// Holds the map weakly, so a subscription that outlives the X11KeyGrabs object does nothing when
// it goes.
template <typename Handler>
class X11KeyGrabs::HandlerSubscription : public Subscription {
 public:
  HandlerSubscription(const std::shared_ptr<std::map<int, Handler>>& handlers, int id)
      : handlers_(handlers), id_(id) {}
  ~HandlerSubscription() override {
    if (const auto handlers = handlers_.lock()) handlers->erase(id_);
  }

 private:
  std::weak_ptr<std::map<int, Handler>> handlers_;
  int id_;
};

X11KeyGrabs::X11KeyGrabs(X11Connection& connection, X11KeyboardLayout& keyboard)
    : connection_(connection), keyboard_(keyboard) {
  readLockMasks();
  listener_ = connection_.addListener([this](const xcb_generic_event_t* event) {
    // The top bit only marks events sent with SendEvent; without the mask such an event's type
    // would match neither constant.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
      onKeyPress(reinterpret_cast<const xcb_key_press_event_t*>(event));
    } else if (type == XCB_KEY_RELEASE) {
      // Ends the run of repeats: the next press of this key counts as a new one.
      down_.erase(reinterpret_cast<const xcb_key_release_event_t*>(event)->detail);
    }
  });
  // A new keymap can move keys and lock modifiers: grab everything again.
  keymapListener_ = keyboard_.addKeymapListener([this] {
    // The masks come first because regrabAll() builds its lock variants from them; the handlers
    // come last, so they find the grabs already renewed.
    readLockMasks();
    regrabAll();
    runEach(mappingHandlers_);
  });
}

X11KeyGrabs::~X11KeyGrabs() {
  *alive_ = false;
  keyboard_.removeKeymapListener(keymapListener_);
  connection_.removeListener(listener_);
  // Grabs waiting in releasing_ are still held at the server, and their timer will find this
  // object gone, so they are let go here with the rest.
  std::map<Grab, KeyCombination> all = std::move(releasing_);
  all.insert(held_.begin(), held_.end());
  for (const auto& [grab, combination] : all) {
    for (std::uint16_t lock : lockVariants()) {
      xcb_ungrab_key(connection_.xcb(), grab.keyCode, connection_.root(), grab.modifiers | lock);
    }
  }
  // Destroying the window also ends its ownership of the selection, so other instances no longer
  // find it.
  if (announcer_ != XCB_WINDOW_NONE) xcb_destroy_window(connection_.xcb(), announcer_);
  connection_.flush();
}

// Command becomes Mod4 and Option Mod1: Command with Shift gives 64 | 1 = 65. Other bits are
// dropped, so the result stays within kRelevantModifiers, as the lookup of a press requires.
std::uint16_t X11KeyGrabs::xModifiers(std::uint32_t hotKeyModifiers) {
  std::uint16_t mask = 0;
  if (hotKeyModifiers & kHotKeyCmd) mask |= XCB_MOD_MASK_4;
  if (hotKeyModifiers & kHotKeyOption) mask |= XCB_MOD_MASK_1;
  if (hotKeyModifiers & kHotKeyControl) mask |= XCB_MOD_MASK_CONTROL;
  if (hotKeyModifiers & kHotKeyShift) mask |= XCB_MOD_MASK_SHIFT;
  return mask;
}

std::optional<X11KeyGrabs::Grab> X11KeyGrabs::grabOf(KeyCombination combination) {
  // The cast below would wrap a larger code onto another key: 0x10001 would become 1.
  if (combination.keyCode > 0xffff) return std::nullopt;
  const std::optional<xcb_keycode_t> xKey =
      keyboard_.xKeyCode(static_cast<std::uint16_t>(combination.keyCode));
  if (!xKey) return std::nullopt;
  return Grab{*xKey, xModifiers(combination.modifiers)};
}

void X11KeyGrabs::readLockMasks() {
  xcb_connection_t* c = connection_.xcb();
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
  xcb_get_modifier_mapping_reply_t* map =
      xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  // Zero means that the lock sits on no modifier, and lockVariants() skips it. It stays so if
  // either answer from the server is lacking.
  numLockMask_ = 0;
  scrollLockMask_ = 0;
  if (symbols && map) {
    xcb_keycode_t* numLock = xcb_key_symbols_get_keycode(symbols, kNumLockKeysym);
    xcb_keycode_t* scrollLock = xcb_key_symbols_get_keycode(symbols, kScrollLockKeysym);
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
    const int perModifier = map->keycodes_per_modifier;
    // The list ends with XCB_NO_SYMBOL and is null when no key carries the keysym; then nothing
    // matches.
    auto holds = [](const xcb_keycode_t* list, xcb_keycode_t code) {
      for (; list && *list != XCB_NO_SYMBOL; ++list) {
        if (*list == code) return true;
      }
      return false;
    };
    // Modifiers 3..7 are Mod1..Mod5; Shift, Lock and Control are fixed.
    for (int mod = 3; mod < 8; ++mod) {
      for (int k = 0; k < perModifier; ++k) {
        // The reply is a flat table with perModifier slots for each modifier. With two slots, Mod2
        // (mod 4) has entries 8 and 9, and a match there gives the mask 1 << 4 = 16. Unused slots
        // are 0.
        const xcb_keycode_t code = codes[mod * perModifier + k];
        if (code == 0) continue;
        if (holds(numLock, code)) numLockMask_ = static_cast<std::uint16_t>(1 << mod);
        if (holds(scrollLock, code)) scrollLockMask_ = static_cast<std::uint16_t>(1 << mod);
      }
    }
    std::free(numLock);
    std::free(scrollLock);
  }
  std::free(map);
  if (symbols) xcb_key_symbols_free(symbols);
}

// A grab matches the modifier state exactly, so a hot key needs one grab for each mix of locks
// that may be on. Each lock doubles the list: with Num Lock on 16 and no Scroll Lock, {0} grows to
// {0, 2} and then to {0, 2, 16, 18}.
std::vector<std::uint16_t> X11KeyGrabs::lockVariants() const {
  std::vector<std::uint16_t> masks{0};
  for (std::uint16_t lock : {std::uint16_t{XCB_MOD_MASK_LOCK}, numLockMask_, scrollLockMask_}) {
    if (lock == 0) continue;
    const std::size_t n = masks.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (!(masks[i] & lock)) masks.push_back(masks[i] | lock);
    }
  }
  return masks;
}

GrabResult X11KeyGrabs::grab(KeyCombination combination) {
  const std::optional<Grab> grab = grabOf(combination);
  if (!grab) return GrabResult::NoSuchKey;
  // Grabs are not counted: however often a combination was grabbed, one release() lets it go.
  if (held_.count(*grab)) return GrabResult::Grabbed;
  // A grab let go of during this turn is still ours: take it back without asking the server.
  if (auto released = releasing_.extract(*grab)) {
    held_.insert(std::move(released));
    return GrabResult::Grabbed;
  }
  if (!grabAllVariants(*grab)) return GrabResult::HeldByAnotherProgram;
  held_[*grab] = combination;
  // Must follow the insertion, since the announcement is built from held_.
  announceGrabs();
  return GrabResult::Grabbed;
}

void X11KeyGrabs::release(KeyCombination combination) {
  const std::optional<Grab> grab = grabOf(combination);
  if (!grab) return;
  auto held = held_.extract(*grab);
  if (!held) return;
  down_.erase(grab->keyCode);
  // One timer serves the releases of a turn: only the first to enter an empty releasing_ starts
  // it.
  if (releasing_.empty()) {
    // The connection is the timer's context and may outlive this object, so the weak pointer tells
    // whether there is still something to call.
    QTimer::singleShot(0, &connection_, [this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) releaseUnclaimed();
    });
  }
  releasing_.insert(std::move(held));
}

void X11KeyGrabs::releaseUnclaimed() {
  // The exchange empties releasing_ before the announcement below, which would otherwise still
  // list these grabs.
  for (const auto& [grab, combination] : std::exchange(releasing_, {})) ungrabAllVariants(grab);
  announceGrabs();
}

std::unique_ptr<Subscription> X11KeyGrabs::subscribePresses(PressHandler handler) {
  // Both handler maps draw on one counter. The ids grow, so handlers run in the order they
  // subscribed.
  const int id = nextHandler_++;
  (*pressHandlers_)[id] = std::move(handler);
  return std::make_unique<HandlerSubscription<PressHandler>>(pressHandlers_, id);
}

std::unique_ptr<Subscription> X11KeyGrabs::subscribeMappingChanges(std::function<void()> handler) {
  const int id = nextHandler_++;
  (*mappingHandlers_)[id] = std::move(handler);
  return std::make_unique<HandlerSubscription<std::function<void()>>>(mappingHandlers_, id);
}

// Asks the server once and keeps the atoms. The selection's name ends in the screen number (S0 for
// screen 0), so each screen has its own announcement. A failed answer leaves XCB_ATOM_NONE, and
// the next call asks again.
bool X11KeyGrabs::internAnnouncementAtoms() {
  if (selectionAtom_ != XCB_ATOM_NONE && propertyAtom_ != XCB_ATOM_NONE) return true;
  xcb_connection_t* c = connection_.xcb();
  const QByteArray selection =
      QByteArrayLiteral("_PANEWARD_HOT_KEYS_S") + QByteArray::number(connection_.screenNumber());
  const QByteArray property = QByteArrayLiteral("_PANEWARD_HOT_KEYS");
  const auto intern = [c](const QByteArray& name) {
    return xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.constData());
  };
  const xcb_intern_atom_cookie_t cookies[] = {intern(selection), intern(property)};
  xcb_atom_t* atoms[] = {&selectionAtom_, &propertyAtom_};
  for (int i = 0; i < 2; ++i) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
    *atoms[i] = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
  }
  return selectionAtom_ != XCB_ATOM_NONE && propertyAtom_ != XCB_ATOM_NONE;
}

void X11KeyGrabs::announceGrabs() {
  std::vector<std::uint32_t> held;
  const auto add = [&held](const Grab& grab) {
    // Keycode in the low byte, modifiers above it: keycode 38 with Control (4) is 38 + 4 * 256 =
    // 1062. isHeldByRunningInstance() must build its number the same way.
    held.push_back(grab.keyCode | static_cast<std::uint32_t>(grab.modifiers) << 8);
  };
  for (const auto& [grab, combination] : held_) add(grab);
  // Grabs about to be released still block other programs, so they stay announced until
  // releaseUnclaimed() has run.
  for (const auto& [grab, combination] : releasing_) add(grab);
  // Sorted so that the comparison sees only the set: a grab that moves to releasing_ and back
  // causes no write.
  std::sort(held.begin(), held.end());
  if (held == announced_) return;
  xcb_connection_t* c = connection_.xcb();
  if (announcer_ == XCB_WINDOW_NONE) {
    // announced_ stays as it was, so the next change of the grabs tries again.
    if (!internAnnouncementAtoms()) return;
    announcer_ = xcb_generate_id(c);
    // Keeps the window manager's hands off the window, which is never mapped and only owns the
    // selection and carries the property.
    const std::uint32_t overrideRedirect = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, announcer_, connection_.root(), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                      &overrideRedirect);
    xcb_set_selection_owner(c, announcer_, selectionAtom_, XCB_CURRENT_TIME);
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, announcer_, propertyAtom_, XCB_ATOM_CARDINAL, 32,
                      static_cast<std::uint32_t>(held.size()), held.data());
  connection_.flush();
  announced_ = std::move(held);
}

bool X11KeyGrabs::isHeldByRunningInstance(KeyCombination combination) {
  const std::optional<Grab> grab = grabOf(combination);
  if (!grab || !internAnnouncementAtoms()) return false;
  const std::uint32_t wanted = grab->keyCode | static_cast<std::uint32_t>(grab->modifiers) << 8;
  xcb_connection_t* c = connection_.xcb();
  xcb_generic_error_t* error = nullptr;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selectionAtom_), &error);
  const xcb_window_t window = owner ? owner->owner : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
  std::free(owner);
  std::free(error);
  // No owner means that no instance has announced anything; our own window says nothing about
  // another instance.
  if (window == XCB_WINDOW_NONE || window == announcer_) return false;
  // Another program's numbers: read as numbers only, at most a few thousand of them. The
  // window may be gone by now (BadWindow): then nothing is held by it.
  error = nullptr;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, propertyAtom_, XCB_ATOM_CARDINAL, 0, 4096), &error);
  std::free(error);
  bool held = false;
  // An owner that has not set the property yet answers with format 0 and so counts as holding
  // nothing.
  if (reply && reply->format == 32 && reply->type == XCB_ATOM_CARDINAL) {
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    // The length is in bytes: 12 bytes are 3 numbers.
    const int count = xcb_get_property_value_length(reply) / 4;
    held = std::find(values, values + count, wanted) != values + count;
  }
  std::free(reply);
  return held;
}

// All or nothing: either every lock variant is ours on return, or none that this call obtained.
// Sending the requests together costs about one round trip instead of one per variant. Any error
// counts as a refusal.
bool X11KeyGrabs::grabAllVariants(const Grab& grab) {
  // Every lock variant as a checked request first, then all the answers.
  xcb_connection_t* c = connection_.xcb();
  const std::vector<std::uint16_t> locks = lockVariants();
  std::vector<xcb_void_cookie_t> cookies;
  for (std::uint16_t lock : locks) {
    cookies.push_back(xcb_grab_key_checked(c, 1, connection_.root(), grab.modifiers | lock,
                                           grab.keyCode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  }
  bool refused = false;
  std::vector<bool> held(cookies.size(), false);
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    xcb_generic_error_t* error = xcb_request_check(c, cookies[i]);
    held[i] = error == nullptr;
    if (error) refused = true;
    std::free(error);
  }
  if (!refused) return true;
  // Another client holds the combination: give back the variants we did get.
  for (std::size_t i = 0; i < locks.size(); ++i) {
    if (held[i]) xcb_ungrab_key(c, grab.keyCode, connection_.root(), grab.modifiers | locks[i]);
  }
  connection_.flush();
  return false;
}

void X11KeyGrabs::ungrabAllVariants(const Grab& grab) {
  for (std::uint16_t lock : lockVariants()) {
    xcb_ungrab_key(connection_.xcb(), grab.keyCode, connection_.root(), grab.modifiers | lock);
  }
  connection_.flush();
}

// Finds out by trying: takes the combination with its lock variants and gives it back at once if
// that worked. A combination without a key in the current keymap counts as not held.
bool X11KeyGrabs::isHeldByAnotherProgram(KeyCombination combination) {
  const std::optional<Grab> grab = grabOf(combination);
  if (!grab) return false;
  // Our own grab would be taken over by the trial and then released: leave it alone.
  if (held_.count(*grab) || releasing_.count(*grab)) return false;
  if (!grabAllVariants(*grab)) return true;
  ungrabAllVariants(*grab);
  return false;
}

void X11KeyGrabs::regrabAll() {
  xcb_connection_t* c = connection_.xcb();
  // Drops this client's key grabs on the root in one request, whatever their modifiers. The lock
  // masks have been read anew by now, so the variants grabbed under the old ones could no longer
  // be listed one by one.
  xcb_ungrab_key(c, XCB_GRAB_ANY, connection_.root(), XCB_MOD_MASK_ANY);
  // The request above has let these go too; a timer still pending finds nothing left to ungrab.
  releasing_.clear();
  // The key may sit elsewhere in the new keymap; each combination keeps its grab.
  for (const auto& [grab, combination] : held_) {
    for (std::uint16_t lock : lockVariants()) {
      xcb_grab_key(c, 1, connection_.root(), grab.modifiers | lock, grab.keyCode,
                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
  }
  down_.clear();
  connection_.flush();
  // The grabs dropped from releasing_ have to leave the announcement as well.
  announceGrabs();
}

void X11KeyGrabs::onKeyPress(const xcb_key_press_event_t* event) {
  // A held key repeats as presses without releases (detectable auto-repeat).
  if (!down_.insert(event->detail).second) return;
  // With Control held and Num Lock on Mod2 the state is 4 | 16 = 20, and the mask leaves 4, the
  // modifiers the grab was recorded under.
  const Grab grab{event->detail, static_cast<std::uint16_t>(event->state & kRelevantModifiers)};
  const auto it = held_.find(grab);
  if (it == held_.end()) return;
  // Copied, since the entry may be gone when the posted call runs. The press is handed on even
  // then, so subscribers check for themselves, as X11HotKeys::deliver() does.
  const KeyCombination combination = it->second;
  // Subscribers run on a later turn of the main loop, never inside the event pump.
  QTimer::singleShot(0, &connection_, [this, alive = std::weak_ptr<bool>(alive_), combination] {
    if (alive.lock()) runEach(pressHandlers_, combination);
  });
}

}  // namespace platform::x11
