#include "shortcuts/CarbonEventManager.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <set>

#include "archive/ArchiveValue.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "system/Log.h"

namespace {

// The registry, its table and the platform's hot-key service are used from the main thread
// only, where the platform delivers the presses: nothing is locked.
void assertMainThread() {
  Q_ASSERT_X(QCoreApplication::instance() &&
                 QThread::currentThread() == QCoreApplication::instance()->thread(),
             "CarbonEventManager", "used off the main thread");
}

}  // namespace

CarbonEventManager::CarbonEventManager(platform::KeyGrabService& grabs, platform::Clock& clock)
    : grabs_(grabs), clock_(clock) {
  assertMainThread();
  presses_ = grabs_.subscribePresses([this](platform::KeyCombination c) { pressed(c); });
  // After a mapping change the platform has grabbed what it granted again; the refused
  // ones may be free now, or typeable.
  mappingChanges_ = grabs_.subscribeMappingChanges([this] { retryRefusedRegistrations(); });
}

CarbonEventManager::~CarbonEventManager() {
  writesToDefaults_ = false;
  removeAllEvents();
  presses_.reset();
  mappingChanges_.reset();
}

void CarbonEventManager::pressed(platform::KeyCombination combination) {
  assertMainThread();
  for (const auto& [id, e] : keyEvents_.byHotKeyId) {
    if (e->grabbed == combination) {
      // The table may change while the action runs; it is queued, but hold the event.
      const std::shared_ptr<CarbonKeyEvent> event = e;
      event->invoke();
      return;
    }
  }
}

bool CarbonEventManager::grabbedByAnother(platform::KeyCombination combination,
                                          const CarbonKeyEvent* except) const {
  return std::any_of(keyEvents_.byHotKeyId.begin(), keyEvents_.byHotKeyId.end(),
                     [&](const auto& entry) {
                       return entry.second.get() != except && entry.second->grabbed == combination;
                     });
}

void CarbonEventManager::grab(CarbonKeyEvent& event, platform::KeyCombination combination) {
  // Two events never share a grab: the one registered first keeps it.
  const platform::GrabResult result = grabbedByAnother(combination, &event)
                                          ? platform::GrabResult::HeldByAnotherProgram
                                          : grabs_.grab(combination);
  if (result == platform::GrabResult::Grabbed) {
    event.grabbed = combination;
    refused_.erase(event.hotKeyId.id);
  } else {
    event.grabbed.reset();
    refused_[event.hotKeyId.id] = {combination, result};
  }
}

std::uint32_t CarbonEventManager::nextHotKeyId() const {
  assertMainThread();
  return nextHotKeyId_;
}

void CarbonEventManager::setNextHotKeyId(std::uint32_t next) {
  assertMainThread();
  nextHotKeyId_ = next;
}

std::uint32_t CarbonEventManager::takeHotKeyId() {
  const std::uint32_t value = nextHotKeyId_;
  if (value == 0xFFFFFFFFu) {
    nextHotKeyId_ = 1;
    return 0;
  }
  nextHotKeyId_ = value + 1;
  return value;
}

bool CarbonEventManager::writesToDefaults() const {
  assertMainThread();
  return writesToDefaults_;
}

void CarbonEventManager::setDefaultsStore(DefaultsStore store) {
  assertMainThread();
  defaultsStore_ = std::move(store);
}

void CarbonEventManager::setWritesToDefaults(bool writes) {
  assertMainThread();
  writesToDefaults_ = writes;
}

const CarbonEventManager::KeyEventTable& CarbonEventManager::keyEvents() const {
  assertMainThread();
  return keyEvents_;
}

void CarbonEventManager::setKeyEvents(KeyEventTable table) {
  assertMainThread();
  keyEvents_ = std::move(table);
}

void CarbonEventManager::addCarbonKeyEvent(const std::shared_ptr<CarbonKeyEvent>& event) {
  assertMainThread();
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
  keyEvents_.byCombination[combination] = e;
  keyEvents_.byHotKeyId[e->hotKeyId.id] = e;
  grab(*e, {static_cast<std::uint32_t>(e->keyCode()), static_cast<std::uint32_t>(modifiers)});
  updateRetryTimer();
  saveToDefaults();
}

void CarbonEventManager::retryRefusedRegistrations() {
  assertMainThread();
  // A snapshot: each grab changes the refusals.
  const std::map<std::uint32_t, Refusal> refused = refused_;
  for (const auto& [id, refusal] : refused) {
    const auto entry = keyEvents_.byHotKeyId.find(id);
    if (entry == keyEvents_.byHotKeyId.end()) {
      refused_.erase(id);
      continue;
    }
    grab(*entry->second, refusal.combination);
  }
  updateRetryTimer();
}

std::size_t CarbonEventManager::refusedCount() const {
  assertMainThread();
  return refused_.size();
}

std::optional<platform::GrabResult> CarbonEventManager::refusalOf(
    const CarbonKeyEvent& event) const {
  assertMainThread();
  const auto registered = keyEvents_.byHotKeyId.find(event.hotKeyId.id);
  if (registered == keyEvents_.byHotKeyId.end() || registered->second.get() != &event)
    return std::nullopt;
  const auto it = refused_.find(event.hotKeyId.id);
  return it == refused_.end() ? std::nullopt : std::optional(it->second.result);
}

void CarbonEventManager::updateRetryTimer() {
  const bool heldElsewhere = std::any_of(refused_.begin(), refused_.end(), [](const auto& entry) {
    return entry.second.result == platform::GrabResult::HeldByAnotherProgram;
  });
  if (!heldElsewhere) {
    retryTimer_.reset();
  } else if (!retryTimer_) {
    retryTimer_ = clock_.scheduleOnce(kRetryInterval, [this] {
      // Spent: the retry starts the next one if a combination is still held elsewhere.
      const std::unique_ptr<platform::Subscription> spent = std::move(retryTimer_);
      retryRefusedRegistrations();
    });
  }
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
  assertMainThread();
  const auto it = keyEvents_.byCombination.find(keyForKeyCode(keyCode, modifierFlags));
  if (it != keyEvents_.byCombination.end()) unregister(std::shared_ptr<CarbonKeyEvent>(it->second));
  saveToDefaults();
}

void CarbonEventManager::unregister(const std::shared_ptr<CarbonKeyEvent>& event) {
  const std::shared_ptr<CarbonKeyEvent> f = event;  // keeps it alive while its entries go
  // A registration the platform refused has no grab to release.
  if (const std::optional<platform::KeyCombination> held = f->grabbed) {
    f->grabbed.reset();
    if (!grabbedByAnother(*held, f.get())) grabs_.release(*held);
  }
  if (const auto it = keyEvents_.byHotKeyId.find(f->hotKeyId.id);
      it != keyEvents_.byHotKeyId.end() && it->second == f && refused_.erase(it->first) > 0)
    updateRetryTimer();
  std::erase_if(keyEvents_.byCombination, [&](const auto& entry) { return entry.second == f; });
  std::erase_if(keyEvents_.byHotKeyId, [&](const auto& entry) { return entry.second == f; });
}

bool CarbonEventManager::hasCarbonKeyEvent(const std::shared_ptr<CarbonKeyEvent>& event) const {
  return event && hasCarbonKeyEventWithKeyCode(event->keyCode(), event->modifierFlags());
}

bool CarbonEventManager::hasCarbonKeyEventWithKeyCode(std::uint64_t keyCode,
                                                      std::uint64_t modifierFlags) const {
  assertMainThread();
  return keyEvents_.byCombination.count(keyForKeyCode(keyCode, modifierFlags)) > 0;
}

std::vector<std::shared_ptr<CarbonKeyEvent>> CarbonEventManager::allKeyEvents() const {
  assertMainThread();
  std::vector<std::shared_ptr<CarbonKeyEvent>> list;
  auto append = [&](const std::shared_ptr<CarbonKeyEvent>& e) {
    if (e && std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
  };
  for (const auto& [key, e] : keyEvents_.byCombination) append(e);
  for (const auto& [key, e] : keyEvents_.byHotKeyId) append(e);
  return list;
}

void CarbonEventManager::removeAllEvents() {
  assertMainThread();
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
  assertMainThread();
  const auto it = keyEvents_.byHotKeyId.find(hotKeyId);
  return it == keyEvents_.byHotKeyId.end() ? nullptr : it->second;
}

void CarbonEventManager::saveToDefaults() const {
  assertMainThread();
  if (!writesToDefaults_ || !defaultsStore_.write) return;
  defaultsStore_.write(keyEventsData());
}

void CarbonEventManager::restoreFromDefaults() {
  assertMainThread();
  if (!writesToDefaults_ || !defaultsStore_.read) return;
  restoreKeyEventsFromData(defaultsStore_.read());
}

QByteArray CarbonEventManager::keyEventsData() const {
  assertMainThread();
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
  assertMainThread();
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
  assertMainThread();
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
