#pragma once

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Clock.h"
#include "platform/KeyGrabService.h"

class CarbonKeyEvent;

// The registry of global hot keys: grabs the key events' combinations through the
// platform's key-grab service, routes each press back to the key event registered for it
// (one subscription to the presses, made at construction), and can keep its registrations
// in the user defaults. The running Application owns the one registry of the
// process. Main thread only: every operation asserts it (in debug builds), and nothing is
// locked.
//
// A registration the platform refuses stays in the table and is asked for again: whenever
// it is registered anew (the controller rebuilds the set when the status menu opens), when
// the keyboard mapping changes, and once a minute while one is refused because another
// program holds its combination. That program may let go at any time without a notice; an
// untypeable key changes only with the mapping. No timer runs while nothing is refused.
class CarbonEventManager {
 public:
  // Every registered key event stands under its combination key and, in a table of its
  // own so that the two kinds of number never meet, under its hot-key identifier.
  struct KeyEventTable {
    std::map<std::uint64_t, std::shared_ptr<CarbonKeyEvent>> byCombination;
    std::map<std::uint32_t, std::shared_ptr<CarbonKeyEvent>> byHotKeyId;
  };
  using KeyEventCallback = std::function<void(const std::shared_ptr<CarbonKeyEvent>&)>;
  // Where saveToDefaults and restoreFromDefaults keep the table: the owner's user defaults.
  struct DefaultsStore {
    std::function<QByteArray()> read;
    std::function<void(const QByteArray&)> write;
  };

  static constexpr const char* kDefaultsKey = "CarbonEventManagerKeyEvents";
  static constexpr std::chrono::milliseconds kRetryInterval{60000};

  // Grabs through `grabs`; the retry timer runs on `clock`. Both outlive the registry.
  CarbonEventManager(platform::KeyGrabService& grabs, platform::Clock& clock);
  // Teardown: persistence off (the stored value stays as it was), then every event removed.
  ~CarbonEventManager();
  CarbonEventManager(const CarbonEventManager&) = delete;
  CarbonEventManager& operator=(const CarbonEventManager&) = delete;

  // The identifier counter: the value the next registration takes (0xFFFFFFFF stands for 0,
  // after which the counter goes on at 1). A new registry starts at 1.
  std::uint32_t nextHotKeyId() const;
  void setNextHotKeyId(std::uint32_t next);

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
  // Asks the platform again for every registration it refused, under the same identifier;
  // those it grants fire from then on.
  void retryRefusedRegistrations();
  // The registered key events that the platform refused, and that are not granted yet.
  std::size_t refusedCount() const;
  // Why the platform refused the grab of this registered key event; none when it holds the
  // grab, or the event is not registered here.
  std::optional<platform::GrabResult> refusalOf(const CarbonKeyEvent& event) const;

  static std::uint64_t keyForKeyCode(std::uint64_t keyCode, std::uint64_t modifierFlags);
  static std::uint32_t hotKeyIdFromKeyEvent(const CarbonKeyEvent& event);
  std::shared_ptr<CarbonKeyEvent> keyEventFromHotKeyId(std::uint32_t hotKeyId) const;

  // Persistence through the defaults store the owner gave; save and restore do nothing while
  // writesToDefaults is off (as the application always runs) or without a store.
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

  bool writesToDefaults() const;
  void setWritesToDefaults(bool writes);
  void setDefaultsStore(DefaultsStore store);
  const KeyEventTable& keyEvents() const;
  // Replaces the table; no registration is released.
  void setKeyEvents(KeyEventTable table);

  // Device-independent modifier flags to hot-key modifiers and back.
  static std::uint64_t cocoaToCarbonModifierFlags(std::uint64_t flags);
  static std::uint64_t carbonToCocoaModifierFlags(std::uint64_t flags);

 private:
  // Releases the platform registration of `event` and takes it out of both tables.
  void unregister(const std::shared_ptr<CarbonKeyEvent>& event);
  // Identifiers run 1, 2, ..., 0xFFFFFFFE, 0, 1, ...; 0xFFFFFFFF is never handed out.
  std::uint32_t takeHotKeyId();
  // Starts the retry timer while another program holds a refused combination, and drops it
  // when none does.
  void updateRetryTimer();

  // A refused registration: the combination asked for (the event's shortcut may change
  // while it is registered) and the platform's last answer.
  struct Refusal {
    platform::KeyCombination combination;
    platform::GrabResult result = platform::GrabResult::Grabbed;
  };
  // Invokes the key event whose grab the press is of.
  void pressed(platform::KeyCombination combination);
  // Whether a registered event other than `except` holds a grab of the combination.
  bool grabbedByAnother(platform::KeyCombination combination, const CarbonKeyEvent* except) const;
  // The platform's answer for the combination of an event, kept as a refusal when it is one.
  void grab(CarbonKeyEvent& event, platform::KeyCombination combination);

  platform::KeyGrabService& grabs_;
  platform::Clock& clock_;

  bool writesToDefaults_ = false;
  DefaultsStore defaultsStore_;
  KeyEventTable keyEvents_;
  std::uint32_t nextHotKeyId_ = 1;
  std::map<std::uint32_t, Refusal> refused_;  // by hot-key identifier
  std::unique_ptr<platform::Subscription> presses_;
  std::unique_ptr<platform::Subscription> mappingChanges_;
  std::unique_ptr<platform::Subscription> retryTimer_;
};
