#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/KeyGrabService.h"

namespace platform::sim {

// Global key grabs of the simulated desktop. A test can mark combinations as held by
// another program (a grab of one is then refused), mark keys the keyboard lacks, press
// combinations, and change the keyboard mapping.
class SimKeyGrabs : public KeyGrabService {
 public:
  SimKeyGrabs();
  ~SimKeyGrabs() override;
  SimKeyGrabs(const SimKeyGrabs&) = delete;
  SimKeyGrabs& operator=(const SimKeyGrabs&) = delete;

  void holdByOtherApplication(KeyCombination combination, bool held = true);
  // The same, with another running Paneward as the holder.
  void holdByRunningInstance(KeyCombination combination, bool held = true);
  // The keyboard has no key for this virtual key code / has one again.
  void setKeyMissing(std::uint32_t keyCode, bool missing = true);
  // Presses the combination: true when it is grabbed here, and then its subscribers heard it.
  bool press(KeyCombination combination);
  // The same by virtual key code and hot-key modifiers.
  bool press(std::uint32_t keyCode, std::uint32_t modifiers) { return press({keyCode, modifiers}); }
  void holdByOtherApplication(std::uint32_t keyCode, std::uint32_t modifiers, bool held = true) {
    holdByOtherApplication(KeyCombination{keyCode, modifiers}, held);
  }
  void holdByRunningInstance(std::uint32_t keyCode, std::uint32_t modifiers, bool held = true) {
    holdByRunningInstance(KeyCombination{keyCode, modifiers}, held);
  }
  bool isGrabbed(std::uint32_t keyCode, std::uint32_t modifiers) const {
    return isGrabbed(KeyCombination{keyCode, modifiers});
  }

  // The grabbed combinations, in grab order.
  const std::vector<KeyCombination>& grabs() const { return grabs_; }
  bool isGrabbed(KeyCombination combination) const;
  // The grabs refused so far.
  int refusedCount() const { return refused_; }
  // Tells the mapping subscribers that the keyboard mapping changed.
  void changeMapping();

  GrabResult grab(KeyCombination combination) override;
  void release(KeyCombination combination) override;
  std::unique_ptr<Subscription> subscribePresses(PressHandler handler) override;
  std::unique_ptr<Subscription> subscribeMappingChanges(std::function<void()> handler) override;
  bool isHeldByAnotherProgram(KeyCombination combination) override;
  bool isHeldByRunningInstance(KeyCombination combination) override;

 private:
  class Entry;
  // Shared with the subscriptions, which may outlive this service.
  struct Handlers {
    std::map<int, PressHandler> presses;
    std::map<int, std::function<void()>> mapping;
    int next = 1;
  };

  std::vector<KeyCombination> grabs_;
  std::set<KeyCombination> held_;
  std::set<KeyCombination> heldByInstance_;  // a subset of held_
  std::set<std::uint32_t> missingKeys_;
  int refused_ = 0;
  std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
};

}  // namespace platform::sim
