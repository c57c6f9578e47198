#include "platform/x11/X11HotKeys.h"

#include <xcb/xcb_keysyms.h>

#include <QByteArray>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyboardLayout.h"

namespace platform::x11 {
namespace {

constexpr std::uint32_t kNumLockKeysym = 0xff7f;
constexpr std::uint32_t kScrollLockKeysym = 0xff14;
constexpr std::uint16_t kRelevantModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

class HotKeyPressedEvent : public Event {
 public:
  explicit HotKeyPressedEvent(EventHotKeyID id) : id_(id) {}
  std::uint32_t eventClass() const override { return kEventClassKeyboard; }
  std::uint32_t eventKind() const override { return kEventHotKeyPressed; }
  EventHotKeyID id() const { return id_; }

 private:
  EventHotKeyID id_;
};

}  // namespace

class X11HotKeys::Registration : public EventHotKeyHandle {
 public:
  Grab grab{};
  EventHotKeyID id;
  bool grabbed = false;
};

class X11HotKeys::Handler : public EventHandlerHandle {
 public:
  EventHandlerProcPtr proc = nullptr;
  void* userData = nullptr;
  std::vector<EventTypeSpec> types;
  bool removed = false;
  bool handles(std::uint32_t eventClass, std::uint32_t kind) const {
    for (const EventTypeSpec& t : types) {
      if (t.eventClass == eventClass && t.eventKind == kind) return true;
    }
    return false;
  }
};

class X11HotKeys::MappingSubscription : public Subscription {
 public:
  MappingSubscription(const std::shared_ptr<MappingHandlers>& handlers, int id)
      : handlers_(handlers), id_(id) {}
  ~MappingSubscription() override {
    if (const auto handlers = handlers_.lock()) handlers->erase(id_);
  }

 private:
  std::weak_ptr<MappingHandlers> handlers_;
  int id_;
};

// A single-shot QTimer. Stopping it when the subscription goes ends its system timer at
// once, so a cancelled retry never wakes the process; the object itself goes later, since
// the callback it runs may be what drops the subscription.
class X11HotKeys::Timer : public Subscription {
 public:
  Timer(std::chrono::milliseconds delay, std::function<void()> fire) : timer_(new QTimer) {
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, timer_, std::move(fire));
    timer_->start(delay);
  }
  ~Timer() override {
    timer_->stop();
    timer_->deleteLater();
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

 private:
  QTimer* timer_;
};

X11HotKeys::X11HotKeys(X11Connection& connection, X11KeyboardLayout& keyboard)
    : connection_(connection), keyboard_(keyboard) {
  readLockMasks();
  listener_ = connection_.addListener([this](const xcb_generic_event_t* event) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
      onKeyPress(reinterpret_cast<const xcb_key_press_event_t*>(event));
    } else if (type == XCB_KEY_RELEASE) {
      down_.erase(reinterpret_cast<const xcb_key_release_event_t*>(event)->detail);
    }
  });
  // A new keymap can move keys and lock modifiers: grab everything again.
  keymapListener_ = keyboard_.addKeymapListener([this] {
    readLockMasks();
    regrabAll();
    // A snapshot: a handler may subscribe or unsubscribe.
    const std::shared_ptr<MappingHandlers> handlers = mappingHandlers_;
    for (const auto& [id, handler] : MappingHandlers(*handlers)) {
      if (handlers->count(id)) handler();
    }
  });
}

X11HotKeys::~X11HotKeys() {
  *alive_ = false;
  keyboard_.removeKeymapListener(keymapListener_);
  connection_.removeListener(listener_);
  std::set<Grab> held = std::move(releasing_);
  for (auto& [grab, weak] : registrations_) held.insert(grab);
  for (const Grab& grab : held) {
    for (std::uint16_t lock : lockVariants()) {
      xcb_ungrab_key(connection_.xcb(), grab.keyCode, connection_.root(), grab.modifiers | lock);
    }
  }
  if (announcer_ != XCB_WINDOW_NONE) xcb_destroy_window(connection_.xcb(), announcer_);
  connection_.flush();
}

std::uint16_t X11HotKeys::xModifiers(std::uint32_t hotKeyModifiers) {
  std::uint16_t mask = 0;
  if (hotKeyModifiers & kHotKeyCmd) mask |= XCB_MOD_MASK_4;
  if (hotKeyModifiers & kHotKeyOption) mask |= XCB_MOD_MASK_1;
  if (hotKeyModifiers & kHotKeyControl) mask |= XCB_MOD_MASK_CONTROL;
  if (hotKeyModifiers & kHotKeyShift) mask |= XCB_MOD_MASK_SHIFT;
  return mask;
}

void X11HotKeys::readLockMasks() {
  xcb_connection_t* c = connection_.xcb();
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
  xcb_get_modifier_mapping_reply_t* map =
      xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  numLockMask_ = 0;
  scrollLockMask_ = 0;
  if (symbols && map) {
    xcb_keycode_t* numLock = xcb_key_symbols_get_keycode(symbols, kNumLockKeysym);
    xcb_keycode_t* scrollLock = xcb_key_symbols_get_keycode(symbols, kScrollLockKeysym);
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
    const int perModifier = map->keycodes_per_modifier;
    auto holds = [](const xcb_keycode_t* list, xcb_keycode_t code) {
      for (; list && *list != XCB_NO_SYMBOL; ++list) {
        if (*list == code) return true;
      }
      return false;
    };
    // Modifiers 3..7 are Mod1..Mod5; Shift, Lock and Control are fixed.
    for (int mod = 3; mod < 8; ++mod) {
      for (int k = 0; k < perModifier; ++k) {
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

std::vector<std::uint16_t> X11HotKeys::lockVariants() const {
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

OSStatus X11HotKeys::registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                         EventHotKeyID id, EventTargetRef target, std::uint32_t,
                                         EventHotKeyRef* outRef) {
  if (outRef) outRef->reset();
  if (target != &target_ || keyCode > 0xffff) return kParamErr;
  const std::optional<xcb_keycode_t> xKey = keyboard_.xKeyCode(static_cast<std::uint16_t>(keyCode));
  if (!xKey) return kEventHotKeyInvalidErr;
  const Grab grab{*xKey, xModifiers(modifiers)};
  if (auto it = registrations_.find(grab); it != registrations_.end() && !it->second.expired()) {
    return kEventHotKeyExistsErr;
  }

  // A grab given up during this turn is still ours: take it back without asking the server.
  const bool newGrab = releasing_.erase(grab) == 0;
  if (newGrab && !grabAllVariants(grab)) return kEventHotKeyExistsErr;
  auto registration = std::make_shared<Registration>();
  registration->grab = grab;
  registration->id = id;
  registration->grabbed = true;
  registrations_[grab] = registration;
  if (outRef) *outRef = registration;
  if (newGrab) announceGrabs();
  return kNoErr;
}

bool X11HotKeys::internAnnouncementAtoms() {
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

void X11HotKeys::announceGrabs() {
  std::vector<std::uint32_t> held;
  const auto add = [&held](const Grab& grab) {
    held.push_back(grab.keyCode | static_cast<std::uint32_t>(grab.modifiers) << 8);
  };
  for (const auto& [grab, weak] : registrations_) {
    if (!weak.expired()) add(grab);
  }
  for (const Grab& grab : releasing_) add(grab);
  std::sort(held.begin(), held.end());
  if (held == announced_) return;
  xcb_connection_t* c = connection_.xcb();
  if (announcer_ == XCB_WINDOW_NONE) {
    if (!internAnnouncementAtoms()) return;
    announcer_ = xcb_generate_id(c);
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

bool X11HotKeys::isHeldByRunningInstance(std::uint32_t keyCode, std::uint32_t modifiers) {
  if (keyCode > 0xffff || !internAnnouncementAtoms()) return false;
  const std::optional<xcb_keycode_t> xKey = keyboard_.xKeyCode(static_cast<std::uint16_t>(keyCode));
  if (!xKey) return false;
  const std::uint32_t wanted = *xKey | static_cast<std::uint32_t>(xModifiers(modifiers)) << 8;
  xcb_connection_t* c = connection_.xcb();
  xcb_generic_error_t* error = nullptr;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selectionAtom_), &error);
  const xcb_window_t window = owner ? owner->owner : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
  std::free(owner);
  std::free(error);
  if (window == XCB_WINDOW_NONE || window == announcer_) return false;
  // Another program's numbers: read as numbers only, at most a few thousand of them. The
  // window may be gone by now (BadWindow): then nothing is held by it.
  error = nullptr;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, propertyAtom_, XCB_ATOM_CARDINAL, 0, 4096), &error);
  std::free(error);
  bool held = false;
  if (reply && reply->format == 32 && reply->type == XCB_ATOM_CARDINAL) {
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    held = std::find(values, values + count, wanted) != values + count;
  }
  std::free(reply);
  return held;
}

bool X11HotKeys::grabAllVariants(const Grab& grab) {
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

void X11HotKeys::ungrabAllVariants(const Grab& grab) {
  for (std::uint16_t lock : lockVariants()) {
    xcb_ungrab_key(connection_.xcb(), grab.keyCode, connection_.root(), grab.modifiers | lock);
  }
  connection_.flush();
}

bool X11HotKeys::isHeldByAnotherClient(std::uint32_t keyCode, std::uint32_t modifiers) {
  if (keyCode > 0xffff) return false;
  const std::optional<xcb_keycode_t> xKey = keyboard_.xKeyCode(static_cast<std::uint16_t>(keyCode));
  if (!xKey) return false;
  const Grab grab{*xKey, xModifiers(modifiers)};
  // Our own grab would be taken over by the trial and then released: leave it alone.
  if (auto it = registrations_.find(grab); it != registrations_.end() && !it->second.expired()) {
    return false;
  }
  if (releasing_.count(grab)) return false;
  if (!grabAllVariants(grab)) return true;
  ungrabAllVariants(grab);
  return false;
}

std::unique_ptr<Subscription> X11HotKeys::subscribeMappingChanges(std::function<void()> handler) {
  const int id = nextMappingHandler_++;
  (*mappingHandlers_)[id] = std::move(handler);
  return std::make_unique<MappingSubscription>(mappingHandlers_, id);
}

std::unique_ptr<Subscription> X11HotKeys::scheduleOnce(std::chrono::milliseconds delay,
                                                       std::function<void()> fire) {
  return std::make_unique<Timer>(delay, std::move(fire));
}

OSStatus X11HotKeys::unregisterEventHotKey(const EventHotKeyRef& ref) {
  auto registration = std::dynamic_pointer_cast<Registration>(ref);
  if (!registration || !registration->grabbed) return kParamErr;
  auto it = registrations_.find(registration->grab);
  if (it == registrations_.end() || it->second.lock() != registration) return kParamErr;
  registrations_.erase(it);
  registration->grabbed = false;
  down_.erase(registration->grab.keyCode);
  if (releasing_.empty()) {
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, &connection_, [this, alive] {
      if (alive.lock()) releaseUnclaimed();
    });
  }
  releasing_.insert(registration->grab);
  return kNoErr;
}

void X11HotKeys::releaseUnclaimed() {
  for (const Grab& grab : std::exchange(releasing_, {})) ungrabAllVariants(grab);
  announceGrabs();
}

void X11HotKeys::regrabAll() {
  xcb_connection_t* c = connection_.xcb();
  xcb_ungrab_key(c, XCB_GRAB_ANY, connection_.root(), XCB_MOD_MASK_ANY);
  releasing_.clear();
  std::map<Grab, std::weak_ptr<Registration>> previous;
  previous.swap(registrations_);
  for (auto& [grab, weak] : previous) {
    auto registration = weak.lock();
    if (!registration) continue;
    // The key may sit elsewhere in the new keymap; keep the registration under its grab.
    for (std::uint16_t lock : lockVariants()) {
      xcb_grab_key(c, 1, connection_.root(), grab.modifiers | lock, grab.keyCode,
                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    registrations_[grab] = registration;
  }
  down_.clear();
  connection_.flush();
  announceGrabs();
}

void X11HotKeys::onKeyPress(const xcb_key_press_event_t* event) {
  // A held key repeats as presses without releases (detectable auto-repeat).
  if (!down_.insert(event->detail).second) return;
  const Grab grab{event->detail, static_cast<std::uint16_t>(event->state & kRelevantModifiers)};
  auto it = registrations_.find(grab);
  if (it == registrations_.end()) return;
  auto registration = it->second.lock();
  if (!registration) return;
  const EventHotKeyID id = registration->id;
  // Handlers run on a later turn of the main loop, never inside the event pump.
  std::weak_ptr<bool> alive = alive_;
  QTimer::singleShot(0, &connection_, [this, alive, id] {
    if (alive.lock()) deliver(id);
  });
  // After the delivery is posted: what the pressed handler posts (the end of the answers it
  // keeps) runs after the delivery has used them.
  if (pressed_) pressed_();
}

void X11HotKeys::deliver(EventHotKeyID id) {
  const HotKeyPressedEvent event(id);
  // Newest first, until one handles it; a snapshot, since handlers may change the list.
  std::vector<std::shared_ptr<Handler>> handlers;
  for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
    if (auto h = it->lock()) handlers.push_back(h);
  }
  for (const auto& h : handlers) {
    if (h->removed || !h->handles(kEventClassKeyboard, kEventHotKeyPressed)) continue;
    if (h->proc(nullptr, &event, h->userData) == kNoErr) break;
  }
  if (delivered_) delivered_();
}

OSStatus X11HotKeys::installEventHandler(EventTargetRef target, EventHandlerProcPtr handler,
                                         std::uint32_t numTypes, const EventTypeSpec* types,
                                         void* userData, EventHandlerRef* outRef) {
  if (outRef) outRef->reset();
  if (target != &target_ || !handler || (numTypes > 0 && !types)) return kParamErr;
  auto h = std::make_shared<Handler>();
  h->proc = handler;
  h->userData = userData;
  h->types.assign(types, types + numTypes);
  std::erase_if(handlers_, [](const std::weak_ptr<Handler>& w) { return w.expired(); });
  handlers_.push_back(h);
  if (outRef) *outRef = h;
  return kNoErr;
}

OSStatus X11HotKeys::removeEventHandler(const EventHandlerRef& ref) {
  auto h = std::dynamic_pointer_cast<Handler>(ref);
  if (!h || h->removed) return kParamErr;
  h->removed = true;
  std::erase_if(handlers_, [&h](const std::weak_ptr<Handler>& w) {
    auto locked = w.lock();
    return !locked || locked == h;
  });
  return kNoErr;
}

OSStatus X11HotKeys::getEventParameter(EventRef event, std::uint32_t name, std::uint32_t type,
                                       std::uint32_t* outActualType, std::size_t bufferSize,
                                       std::size_t* outActualSize, void* outData) {
  const auto* pressed = dynamic_cast<const HotKeyPressedEvent*>(event);
  if (!pressed || name != kEventParamDirectObject) return kEventParameterNotFoundErr;
  if (type != typeEventHotKeyID) return kEventParameterNotFoundErr;
  if (bufferSize < sizeof(EventHotKeyID) || !outData) return kParamErr;
  const EventHotKeyID id = pressed->id();
  std::memcpy(outData, &id, sizeof id);
  if (outActualType) *outActualType = typeEventHotKeyID;
  if (outActualSize) *outActualSize = sizeof id;
  return kNoErr;
}

}  // namespace platform::x11
