/*
 * Registers hot keys and event handlers and carries key presses from X11KeyGrabs to them.
 * Registering takes the grab and files the registration under its combination; a press comes back
 * through deliver(), which looks the combination up and offers an event to the handlers, and these
 * read the identifier out with getEventParameter(). Registrations and handlers are held here by
 * weak pointers: the handle given out through outRef owns them, so dropping it ends their events.
 * The X11KeyGrabs object must outlive the service, whose destructor still calls it.
 */
#include "platform/x11/X11HotKeys.h"

#include <QTimer>
#include <cstring>
#include <utility>

#include "platform/x11/X11KeyGrabs.h"

namespace platform::x11 {
namespace {

// Lives on the stack of deliver(), so a handler may use the event pointer only until it returns.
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
  KeyCombination combination;
  EventHotKeyID id;
  // True from a successful registration until it is unregistered, so a second unregister call with
  // the same handle gets kParamErr.
  bool grabbed = false;
};

class X11HotKeys::Handler : public EventHandlerHandle {
 public:
  EventHandlerProcPtr proc = nullptr;
  void* userData = nullptr;
  std::vector<EventTypeSpec> types;
  // The snapshot in deliver() still owns a handler that was removed meanwhile; this flag is what
  // keeps it from being called.
  bool removed = false;
  bool handles(std::uint32_t eventClass, std::uint32_t kind) const {
    for (const EventTypeSpec& t : types) {
      if (t.eventClass == eventClass && t.eventKind == kind) return true;
    }
    return false;
  }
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

X11HotKeys::X11HotKeys(X11KeyGrabs& grabs) : grabs_(grabs) {
  presses_ = grabs_.subscribePresses([this](KeyCombination combination) { deliver(combination); });
  grabs_.setPressArrivedHandler([this](KeyCombination combination) {
    // The same liveness test as in deliver(): a combination whose handle was dropped may still be
    // grabbed, but sets nothing off.
    const auto it = registrations_.find(combination);
    if (pressed_ && it != registrations_.end() && !it->second.expired()) pressed_();
  });
}

X11HotKeys::~X11HotKeys() {
  // Both callbacks capture this, so they are cut off before the members go.
  grabs_.setPressArrivedHandler({});
  presses_.reset();
  // The map may also hold combinations whose handle was dropped without an unregister call; their
  // grabs end here.
  for (const auto& [combination, weak] : registrations_) grabs_.release(combination);
}

OSStatus X11HotKeys::registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                         EventHotKeyID id, EventTargetRef target, std::uint32_t,
                                         EventHotKeyRef* outRef) {
  // Cleared first, so a failed call leaves no old handle behind. If it was the last handle to this
  // same combination, the old registration expires here and the check below lets the combination
  // be registered anew.
  if (outRef) outRef->reset();
  if (target != &target_ || keyCode > 0xffff) return kParamErr;
  const KeyCombination combination{keyCode, modifiers};
  if (auto it = registrations_.find(combination);
      it != registrations_.end() && !it->second.expired()) {
    return kEventHotKeyExistsErr;
  }
  // For an expired entry the grab is still held, and grab() answers Grabbed without asking the
  // server.
  switch (grabs_.grab(combination)) {
    case GrabResult::NoSuchKey:
      return kEventHotKeyInvalidErr;
    case GrabResult::HeldByAnotherProgram:
      return kEventHotKeyExistsErr;
    case GrabResult::Grabbed:
      break;
  }
  auto registration = std::make_shared<Registration>();
  registration->combination = combination;
  registration->id = id;
  registration->grabbed = true;
  registrations_[combination] = registration;
  // The map has only a weak pointer, so this handle is the registration's owner once the call
  // returns.
  if (outRef) *outRef = registration;
  return kNoErr;
}

OSStatus X11HotKeys::unregisterEventHotKey(const EventHotKeyRef& ref) {
  auto registration = std::dynamic_pointer_cast<Registration>(ref);
  if (!registration || !registration->grabbed) return kParamErr;
  auto it = registrations_.find(registration->combination);
  // Compares identity, not just the combination: a handle from another X11HotKeys must not release
  // this one's grab.
  if (it == registrations_.end() || it->second.lock() != registration) return kParamErr;
  registrations_.erase(it);
  registration->grabbed = false;
  grabs_.release(registration->combination);
  return kNoErr;
}

bool X11HotKeys::isHeldByAnotherClient(std::uint32_t keyCode, std::uint32_t modifiers) {
  return grabs_.isHeldByAnotherProgram({keyCode, modifiers});
}

bool X11HotKeys::isHeldByRunningInstance(std::uint32_t keyCode, std::uint32_t modifiers) {
  return grabs_.isHeldByRunningInstance({keyCode, modifiers});
}

std::unique_ptr<Subscription> X11HotKeys::subscribeMappingChanges(std::function<void()> handler) {
  return grabs_.subscribeMappingChanges(std::move(handler));
}

std::unique_ptr<Subscription> X11HotKeys::scheduleOnce(std::chrono::milliseconds delay,
                                                       std::function<void()> fire) {
  return std::make_unique<Timer>(delay, std::move(fire));
}

void X11HotKeys::deliver(KeyCombination combination) {
  const auto registered = registrations_.find(combination);
  // Presses are posted to a later turn of the loop, so the registration may have gone since the
  // key went down.
  if (registered == registrations_.end()) return;
  const std::shared_ptr<Registration> registration = registered->second.lock();
  if (!registration) return;
  const HotKeyPressedEvent event(registration->id);
  // Newest first, until one handles it; a snapshot, since handlers may change the list.
  std::vector<std::shared_ptr<Handler>> handlers;
  for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
    if (auto h = it->lock()) handlers.push_back(h);
  }
  for (const auto& h : handlers) {
    if (h->removed || !h->handles(kEventClassKeyboard, kEventHotKeyPressed)) continue;
    // Any status but kNoErr passes the press on to the next older handler.
    if (h->proc(nullptr, &event, h->userData) == kNoErr) break;
  }
  // Runs even if no handler took the press, but not when the registration was already gone.
  if (delivered_) delivered_();
}

OSStatus X11HotKeys::installEventHandler(EventTargetRef target, EventHandlerProcPtr handler,
                                         std::uint32_t numTypes, const EventTypeSpec* types,
                                         void* userData, EventHandlerRef* outRef) {
  if (outRef) outRef->reset();
  // A null type list is accepted with a count of zero; such a handler matches no event.
  if (target != &target_ || !handler || (numTypes > 0 && !types)) return kParamErr;
  auto h = std::make_shared<Handler>();
  h->proc = handler;
  h->userData = userData;
  h->types.assign(types, types + numTypes);
  // Handlers whose handle was dropped without a remove call leave the list here.
  std::erase_if(handlers_, [](const std::weak_ptr<Handler>& w) { return w.expired(); });
  handlers_.push_back(h);
  if (outRef) *outRef = h;
  return kNoErr;
}

OSStatus X11HotKeys::removeEventHandler(const EventHandlerRef& ref) {
  auto h = std::dynamic_pointer_cast<Handler>(ref);
  if (!h || h->removed) return kParamErr;
  // Set before the list is touched, for a deliver() that may be running further up the stack.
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
  // A larger buffer is fine: only the identifier's bytes are written, and outActualSize tells how
  // many.
  if (bufferSize < sizeof(EventHotKeyID) || !outData) return kParamErr;
  const EventHotKeyID id = pressed->id();
  std::memcpy(outData, &id, sizeof id);
  if (outActualType) *outActualType = typeEventHotKeyID;
  if (outActualSize) *outActualSize = sizeof id;
  return kNoErr;
}

}  // namespace platform::x11
