#include "shortcuts/CarbonEventManager.h"

#include <QSettings>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "archive/ArchiveValue.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "platform/Platform.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "system/Log.h"
#include "system/UserDefaults.h"

namespace {

platform::HotKeyService& hotKeys() { return platform::Platform::current().hotKeys(); }

std::atomic<std::uint32_t> hotKeyIdCounter{1};

// Identifiers run 1, 2, …, 0xFFFFFFFE, 0, 1, …; 0xFFFFFFFF is never handed out.
std::uint32_t takeHotKeyId() {
  const std::uint32_t value = hotKeyIdCounter.load();
  if (value == 0xFFFFFFFFu) {
    hotKeyIdCounter.store(1);
    return 0;
  }
  hotKeyIdCounter.store(value + 1);
  return value;
}

std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

// Never destroyed: the registry lives until the process ends, when the registrations end
// with it; only resetSharedManager() tears it down.
std::shared_ptr<CarbonEventManager>& sharedInstance() {
  static auto* instance = new std::shared_ptr<CarbonEventManager>();
  return *instance;
}

}  // namespace

CarbonEventManager::CarbonEventManager() = default;

CarbonEventManager::~CarbonEventManager() {
  writesToDefaults_ = false;
  removeAllEvents();
}

std::shared_ptr<CarbonEventManager> CarbonEventManager::sharedManager() {
  std::lock_guard lock(sharedMutex());
  std::shared_ptr<CarbonEventManager>& instance = sharedInstance();
  if (!instance) instance = std::make_shared<CarbonEventManager>();
  return instance;
}

void CarbonEventManager::resetSharedManager() {
  std::shared_ptr<CarbonEventManager> old;
  {
    std::lock_guard lock(sharedMutex());
    old.swap(sharedInstance());
  }
  // The teardown runs here, outside the lock, once the last holder lets go.
}

std::uint32_t CarbonEventManager::nextHotKeyId() { return hotKeyIdCounter.load(); }

void CarbonEventManager::setNextHotKeyId(std::uint32_t next) { hotKeyIdCounter.store(next); }

void CarbonEventManager::addCarbonKeyEvent(const std::shared_ptr<CarbonKeyEvent>& event) {
  if (!event) return;
  // The argument may be a table entry, which unregistering drops: hold it.
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  const std::shared_ptr<CarbonKeyEvent> e = event;
  const std::uint64_t combination = keyForKeyCode(e->keyCode(), e->modifierFlags());
  if (auto it = keyEvents_.byCombination.find(combination); it != keyEvents_.byCombination.end())
    unregister(it->second);
  // A key event whose shortcut changed while registered still holds its old registration.
  if (auto it = keyEvents_.byHotKeyId.find(hotKeyIdFromKeyEvent(*e));
      it != keyEvents_.byHotKeyId.end() && it->second == e)
    unregister(e);

  const std::uint64_t modifiers = cocoaToCarbonModifierFlags(e->modifierFlags());
  e->hotKeyId = {0, takeHotKeyId()};
  e->eventSpec = {platform::kEventClassKeyboard, platform::kEventHotKeyPressed};
  platform::HotKeyService& service = hotKeys();
  service.registerEventHotKey(static_cast<std::uint32_t>(e->keyCode()),
                              static_cast<std::uint32_t>(modifiers), e->hotKeyId,
                              service.applicationEventTarget(), 0, &e->hotKeyRef);
  service.installEventHandler(service.applicationEventTarget(), &carbonEventHotKeyHandler, 1,
                              &e->eventSpec, nullptr, &e->eventHandlerRef);
  keyEvents_.byCombination[combination] = e;
  keyEvents_.byHotKeyId[e->hotKeyId.id] = e;
  saveToDefaults();
}

void CarbonEventManager::addCarbonKeyEventsInArray(
    const std::vector<std::shared_ptr<CarbonKeyEvent>>& events) {
  for (const auto& event : events) addCarbonKeyEvent(event);
}

void CarbonEventManager::removeCarbonKeyEvent(const std::shared_ptr<CarbonKeyEvent>& event) {
  if (!event) return;
  removeCarbonKeyEventWithKeyCode(event->keyCode(), event->modifierFlags());
}

void CarbonEventManager::removeCarbonKeyEventWithKeyCode(std::uint64_t keyCode,
                                                         std::uint64_t modifierFlags) {
  const auto it = keyEvents_.byCombination.find(keyForKeyCode(keyCode, modifierFlags));
  if (it != keyEvents_.byCombination.end()) unregister(std::shared_ptr<CarbonKeyEvent>(it->second));
  saveToDefaults();
}

void CarbonEventManager::unregister(const std::shared_ptr<CarbonKeyEvent>& event) {
  const std::shared_ptr<CarbonKeyEvent> f = event;  // keeps it alive while its entries go
  platform::HotKeyService& service = hotKeys();
  if (f->eventHandlerRef) service.removeEventHandler(f->eventHandlerRef);
  // A registration the platform refused has no hot key to release.
  if (f->hotKeyRef) service.unregisterEventHotKey(f->hotKeyRef);
  f->eventHandlerRef.reset();
  f->hotKeyRef.reset();
  std::erase_if(keyEvents_.byCombination, [&](const auto& entry) { return entry.second == f; });
  std::erase_if(keyEvents_.byHotKeyId, [&](const auto& entry) { return entry.second == f; });
}

bool CarbonEventManager::hasCarbonKeyEvent(const std::shared_ptr<CarbonKeyEvent>& event) const {
  return event && hasCarbonKeyEventWithKeyCode(event->keyCode(), event->modifierFlags());
}

bool CarbonEventManager::hasCarbonKeyEventWithKeyCode(std::uint64_t keyCode,
                                                      std::uint64_t modifierFlags) const {
  return keyEvents_.byCombination.count(keyForKeyCode(keyCode, modifierFlags)) > 0;
}

std::vector<std::shared_ptr<CarbonKeyEvent>> CarbonEventManager::allKeyEvents() const {
  std::vector<std::shared_ptr<CarbonKeyEvent>> list;
  auto append = [&](const std::shared_ptr<CarbonKeyEvent>& e) {
    if (e && std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
  };
  for (const auto& [key, e] : keyEvents_.byCombination) append(e);
  for (const auto& [key, e] : keyEvents_.byHotKeyId) append(e);
  return list;
}

void CarbonEventManager::removeAllEvents() {
  // The list is separate from the table, which changes during the walk. Each event is
  // released as itself rather than looked up by its shortcut: one whose shortcut changed
  // while registered would otherwise stay registered, or take another event's place.
  for (const auto& e : allKeyEvents()) {
    unregister(e);
    saveToDefaults();
  }
  saveToDefaults();
}

std::uint64_t CarbonEventManager::keyForKeyCode(std::uint64_t keyCode,
                                                std::uint64_t modifierFlags) {
  return keyCode + modifierFlags;
}

std::uint32_t CarbonEventManager::hotKeyIdFromKeyEvent(const CarbonKeyEvent& event) {
  return event.hotKeyId.id;
}

std::shared_ptr<CarbonKeyEvent> CarbonEventManager::keyEventFromHotKeyId(
    std::uint32_t hotKeyId) const {
  const auto it = keyEvents_.byHotKeyId.find(hotKeyId);
  return it == keyEvents_.byHotKeyId.end() ? nullptr : it->second;
}

void CarbonEventManager::saveToDefaults() const {
  if (!writesToDefaults_) return;
  UserDefaults::standardUserDefaults()->setValue(QLatin1String(kDefaultsKey), keyEventsData());
}

void CarbonEventManager::restoreFromDefaults() {
  if (!writesToDefaults_) return;
  const QVariant stored = UserDefaults::standardUserDefaults()->value(QLatin1String(kDefaultsKey));
  restoreKeyEventsFromData(stored.isValid() ? stored.toByteArray() : QByteArray());
}

QByteArray CarbonEventManager::keyEventsData() const {
  // One dictionary of numbers holds both kinds of key. Where an identifier equals a
  // combination key, the combination's entry is kept: every event is still there under
  // its combination, so no stored event is lost to the clash.
  ArchiveValue::Dictionary entries;
  std::set<std::uint64_t> used;
  for (const auto& [combination, e] : keyEvents_.byCombination) {
    entries.emplace_back(ArchiveValue::unsignedInteger(combination), ArchiveValue::object(e));
    used.insert(combination);
  }
  for (const auto& [id, e] : keyEvents_.byHotKeyId) {
    if (!used.insert(id).second) continue;
    entries.emplace_back(ArchiveValue::unsignedInteger(id), ArchiveValue::object(e));
  }
  return KeyedArchiver::archivedDataWithRootObject(ArchiveValue::dictionary(std::move(entries)));
}

void CarbonEventManager::restoreKeyEventsFromData(const QByteArray& data) {
  if (data.isNull()) return;
  // Everything is checked before anything is registered: the data is all key events under
  // numbers, or it is left alone.
  CarbonKeyEvent::registerArchiveClass();
  const std::optional<ArchiveValue> root = KeyedUnarchiver::unarchiveObjectWithData(data, nullptr);
  bool valid = root && root->type() == ArchiveValue::Type::Dictionary;
  std::vector<std::shared_ptr<CarbonKeyEvent>> events;
  if (valid) {
    for (const auto& [key, value] : root->dictionaryValue()) {
      auto event = std::dynamic_pointer_cast<const CarbonKeyEvent>(value.objectValue());
      if (!key.isNumber() || !event) {
        valid = false;
        break;
      }
      // The unarchiver made the object; it is ours to register.
      events.push_back(std::const_pointer_cast<CarbonKeyEvent>(event));
    }
  }
  if (!valid) {
    // A fixed text: the reader's own explanation may quote the untrusted data.
    Log::info(logcat::hotKeys(),
              QStringLiteral("CarbonEventManager: stored key events are not a key event archive; "
                             "ignored."));
    return;
  }
  for (const auto& event : events) addCarbonKeyEvent(event);
}

void CarbonEventManager::restoreTargetActions(const KeyEventCallback& callback) const {
  if (!callback) return;
  const KeyEventTable snapshot = keyEvents_;
  for (const auto& [key, e] : snapshot.byCombination) callback(e);
  for (const auto& [key, e] : snapshot.byHotKeyId) callback(e);
}

std::uint64_t CarbonEventManager::cocoaToCarbonModifierFlags(std::uint64_t f) {
  return (f & 0x800000) | ((f >> 12) & 0x100) | ((f >> 8) & 0x800) | ((f >> 6) & 0x1000) |
         ((f >> 8) & 0x200);
}

std::uint64_t CarbonEventManager::carbonToCocoaModifierFlags(std::uint64_t f) {
  return (f & 0x800000) | ((f << 12) & 0x100000) | ((f << 8) & 0x80000) | ((f << 6) & 0x40000) |
         ((f << 8) & 0x20000);
}

platform::OSStatus carbonEventHotKeyHandler(platform::EventHandlerCallRef, platform::EventRef event,
                                            void*) {
  platform::EventHotKeyID id;
  const platform::OSStatus status =
      hotKeys().getEventParameter(event, platform::kEventParamDirectObject,
                                  platform::typeEventHotKeyID, nullptr, sizeof(id), nullptr, &id);
  if (status != platform::kNoErr) return status;
  if (const std::shared_ptr<CarbonKeyEvent> e =
          CarbonEventManager::sharedManager()->keyEventFromHotKeyId(id.id))
    e->invoke();
  return platform::kNoErr;
}
