#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/HotKeyService.h"

class CarbonKeyEvent;

// The process-wide registry of global hot keys: registers key events with the platform's
// hot-key service, routes each press back to the key event registered for it, and can keep
// its registrations in the user defaults. Main thread only.
class CarbonEventManager {
 public:
  // Every registered key event stands under its combination key and, in a table of its
  // own so that the two kinds of number never meet, under its hot-key identifier.
  struct KeyEventTable {
    std::map<std::uint64_t, std::shared_ptr<CarbonKeyEvent>> byCombination;
    std::map<std::uint32_t, std::shared_ptr<CarbonKeyEvent>> byHotKeyId;
  };
  using KeyEventCallback = std::function<void(const std::shared_ptr<CarbonKeyEvent>&)>;

  static constexpr const char* kDefaultsKey = "CarbonEventManagerKeyEvents";

  CarbonEventManager();
  // Teardown: persistence off (the stored value stays as it was), then every event removed.
  ~CarbonEventManager();
  CarbonEventManager(const CarbonEventManager&) = delete;
  CarbonEventManager& operator=(const CarbonEventManager&) = delete;

  // The single registry, made on the first call (also under concurrent first calls).
  static std::shared_ptr<CarbonEventManager> sharedManager();
  // Tears the shared registry down as at process end; the next sharedManager() call makes a
  // new, empty one. For tests, which need a fresh registry each.
  static void resetSharedManager();
  // The process-wide identifier counter: the value the next registration takes (0xFFFFFFFF
  // stands for 0, after which the counter goes on at 1).
  static std::uint32_t nextHotKeyId();
  static void setNextHotKeyId(std::uint32_t next);

  // Registers the key event, replacing the one registered under the same combination.
  void addCarbonKeyEvent(const std::shared_ptr<CarbonKeyEvent>& event);
  void addCarbonKeyEventsInArray(const std::vector<std::shared_ptr<CarbonKeyEvent>>& events);
  // Removes whatever key event is registered under the event's / the combination's key.
  void removeCarbonKeyEvent(const std::shared_ptr<CarbonKeyEvent>& event);
  void removeCarbonKeyEventWithKeyCode(std::uint64_t keyCode, std::uint64_t modifierFlags);
  bool hasCarbonKeyEvent(const std::shared_ptr<CarbonKeyEvent>& event) const;
  bool hasCarbonKeyEventWithKeyCode(std::uint64_t keyCode, std::uint64_t modifierFlags) const;
  // Each registered key event once, in no particular order.
  std::vector<std::shared_ptr<CarbonKeyEvent>> allKeyEvents() const;
  void removeAllEvents();

  static std::uint64_t keyForKeyCode(std::uint64_t keyCode, std::uint64_t modifierFlags);
  static std::uint32_t hotKeyIdFromKeyEvent(const CarbonKeyEvent& event);
  std::shared_ptr<CarbonKeyEvent> keyEventFromHotKeyId(std::uint32_t hotKeyId) const;

  // Persistence through the user defaults; save and restore do nothing while
  // writesToDefaults is off.
  void saveToDefaults() const;
  void restoreFromDefaults();
  // The keyed archive of the table, whatever writesToDefaults says.
  QByteArray keyEventsData() const;
  // Registers every key event of such an archive; a null array does nothing, and data that
  // is not such an archive is ignored with one log line.
  void restoreKeyEventsFromData(const QByteArray& data);
  // Calls `callback` with the key event of every table entry (twice per registered event);
  // it must not register or remove key events.
  void restoreTargetActions(const KeyEventCallback& callback) const;

  bool writesToDefaults() const { return writesToDefaults_; }
  void setWritesToDefaults(bool writes) { writesToDefaults_ = writes; }
  const KeyEventTable& keyEvents() const { return keyEvents_; }
  // Replaces the table; no registration is released.
  void setKeyEvents(KeyEventTable table) { keyEvents_ = std::move(table); }

  // Device-independent modifier flags to hot-key modifiers and back.
  static std::uint64_t cocoaToCarbonModifierFlags(std::uint64_t flags);
  static std::uint64_t carbonToCocoaModifierFlags(std::uint64_t flags);

 private:
  // Releases the platform registration of `event` and takes it out of both tables.
  void unregister(const std::shared_ptr<CarbonKeyEvent>& event);

  bool writesToDefaults_ = false;
  KeyEventTable keyEvents_;
};

// The handler installed with every registration: finds the key event of the pressed hot
// key's identifier and invokes it.
platform::OSStatus carbonEventHotKeyHandler(platform::EventHandlerCallRef call,
                                            platform::EventRef event, void* userData);
