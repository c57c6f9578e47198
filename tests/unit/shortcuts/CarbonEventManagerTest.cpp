#include "shortcuts/CarbonEventManager.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <thread>

#include "archive/ArchiveValue.h"
#include "archive/KeyedArchiver.h"
#include "core/Preferences.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "support/SimApplication.h"

namespace {

using platform::sim::SimKeyGrabs;

// Cocoa modifier bits. The simulated keyboard takes the Carbon values instead: 0x80000 becomes
// 0x800 and 0x100000 becomes 0x100.
constexpr std::uint64_t kOption = 0x80000;
constexpr std::uint64_t kCommand = 0x100000;

struct Target {
  // Raw pointers, for comparing identity only; the tests hold the shared pointers that keep the
  // events alive.
  std::vector<CarbonKeyEvent*> received;
  void onKeyEvent(const std::shared_ptr<CarbonKeyEvent>& e) { received.push_back(e.get()); }
};

// The application's registry, on its own simulated desktop.
class CarbonEventManagerTest : public ::testing::Test {
 protected:
  SimKeyGrabs& keys() { return app.desktop().simKeyGrabs(); }
  platform::sim::SimLog& log() { return app.desktop().simLog(); }
  platform::sim::SimClock& clock() { return app.desktop().simClock(); }

  std::shared_ptr<CarbonKeyEvent> event(std::uint64_t keyCode, std::uint64_t flags) {
    auto e = CarbonKeyEvent::carbonEventWithKeyCode(keyCode, flags);
    e->setTarget(target, &Target::onKeyEvent);
    return e;
  }
  bool press(const CarbonKeyEvent& e) {
    return keys().press(static_cast<std::uint32_t>(e.keyCode()),
                        static_cast<std::uint32_t>(
                            CarbonEventManager::cocoaToCarbonModifierFlags(e.modifierFlags())));
  }
  static QVariant stored() { return Preferences().value(CarbonEventManager::kDefaultsKey); }
  static void runLoop() { QCoreApplication::processEvents(); }

  SimApplication app;
  CarbonEventManager* manager = &app.carbonEventManager();
  std::shared_ptr<Target> target = std::make_shared<Target>();
};

TEST(CarbonEventManagerModifiers, ConversionsKeepOnlyTheTableBits) {
  // Each known bit is converted by itself and the results are combined: 0x1E0000 is 0x20000 +
  // 0x40000 + 0x80000 + 0x100000, which gives 0x200 + 0x1000 + 0x800 + 0x100 = 0x1B00. Bits
  // outside the table are dropped.
  const std::pair<std::uint64_t, std::uint64_t> toCarbon[] = {
      {0x180000, 0x900}, {0x1E0000, 0x1B00}, {0x20000, 0x200},     {0x40000, 0x1000},
      {0x80000, 0x800},  {0x100000, 0x100},  {0x800000, 0x800000}, {0x10000, 0},  // caps lock
      {0xFFFF, 0},       {0x1000000, 0},
  };
  for (const auto& [cocoa, carbon] : toCarbon)
    EXPECT_EQ(CarbonEventManager::cocoaToCarbonModifierFlags(cocoa), carbon) << std::hex << cocoa;
  const std::pair<std::uint64_t, std::uint64_t> toCocoa[] = {
      {0x1B00, 0x1E0000}, {0x800000, 0x800000}, {0x400, 0}, {0xFF, 0}, {0x2000, 0},
  };
  for (const auto& [carbon, cocoa] : toCocoa)
    EXPECT_EQ(CarbonEventManager::carbonToCocoaModifierFlags(carbon), cocoa) << std::hex << carbon;
}

// Nothing in the registry is locked: a use from another thread is a fault, caught in debug
// builds.
TEST_F(CarbonEventManagerTest, UseOffTheMainThreadIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto e = event(18, kOption);
  EXPECT_DEBUG_DEATH(
      {
        std::thread other([&] { manager->addCarbonKeyEvent(e); });
        other.join();
      },
      "off the main thread");
  EXPECT_DEBUG_DEATH(
      {
        std::thread other([&] { manager->removeAllEvents(); });
        other.join();
      },
      "off the main thread");
  EXPECT_TRUE(manager->allKeyEvents().empty());
}

TEST_F(CarbonEventManagerTest, RegistrationAndOnePressInvokingOnceOnALaterTurn) {
  const auto e = event(18, kOption);
  const auto other = event(19, kOption | kCommand);
  manager->addCarbonKeyEvent(e);
  manager->addCarbonKeyEvent(other);

  EXPECT_EQ(e->hotKeyId.id, 1u);
  EXPECT_EQ(e->hotKeyId.signature, 0u);
  EXPECT_EQ(other->hotKeyId.id, 2u);
  ASSERT_EQ(keys().grabs().size(), 2u);
  EXPECT_EQ(keys().grabs()[0].keyCode, 18u);
  EXPECT_EQ(keys().grabs()[0].modifiers, 0x800u);
  EXPECT_EQ(keys().grabs()[1].modifiers, 0x900u);
  EXPECT_EQ(manager->keyEventFromHotKeyId(2), other);
  EXPECT_TRUE(manager->hasCarbonKeyEventWithKeyCode(18, kOption));

  // The press reaches the registry's one subscription; the action runs on a later turn.
  EXPECT_TRUE(press(*e));
  EXPECT_TRUE(target->received.empty());
  runLoop();
  EXPECT_EQ(target->received, std::vector<CarbonKeyEvent*>{e.get()});

  EXPECT_FALSE(keys().press(18, 0));  // not registered
}

TEST_F(CarbonEventManagerTest, EqualCombinationReplacesAndReRegistrationTakesANewIdentifier) {
  const auto first = event(18, kOption);
  const auto second = event(18, kOption);
  manager->addCarbonKeyEvent(first);
  manager->addCarbonKeyEvent(second);
  EXPECT_EQ(manager->allKeyEvents(), std::vector{second});
  EXPECT_FALSE(first->grabbed);
  EXPECT_EQ(keys().grabs().size(), 1u);
  EXPECT_EQ(manager->keyEventFromHotKeyId(1), nullptr);
  EXPECT_TRUE(manager->hasCarbonKeyEvent(first));  // same shortcut, other object

  manager->addCarbonKeyEvent(second);
  EXPECT_EQ(second->hotKeyId.id, 3u);
  EXPECT_EQ(manager->keyEventFromHotKeyId(2), nullptr);
  EXPECT_EQ(manager->keyEventFromHotKeyId(3), second);
  EXPECT_EQ(keys().grabs().size(), 1u);
  press(*second);
  runLoop();
  EXPECT_EQ(target->received, std::vector<CarbonKeyEvent*>{second.get()});

  // A shortcut changed while registered leaves no registration behind under the old one.
  second->setKeyCode(19);
  manager->addCarbonKeyEvent(second);
  EXPECT_FALSE(manager->hasCarbonKeyEventWithKeyCode(18, kOption));
  EXPECT_EQ(keys().grabs().size(), 1u);
}

TEST_F(CarbonEventManagerTest, IdentifiersWrapPastTheLastOneToZero) {
  // Three events from here take 0xFFFFFFFE, 0 and 1, so 0xFFFFFFFF is passed over.
  manager->setNextHotKeyId(0xFFFFFFFE);
  std::vector<std::shared_ptr<CarbonKeyEvent>> events;
  for (std::uint64_t key : {0, 1, 2}) {
    events.push_back(event(key, kCommand));
    manager->addCarbonKeyEvent(events.back());
  }
  EXPECT_EQ(events[0]->hotKeyId.id, 0xFFFFFFFEu);
  EXPECT_EQ(events[1]->hotKeyId.id, 0u);
  EXPECT_EQ(events[2]->hotKeyId.id, 1u);
  EXPECT_EQ(manager->nextHotKeyId(), 2u);
  // Identifier 0 must work like the others and not be read as "no identifier".
  press(*events[1]);
  runLoop();
  EXPECT_EQ(target->received, std::vector<CarbonKeyEvent*>{events[1].get()});
}

// The combination key of a bare key code is the same number as some event's identifier. If the two
// kinds of key shared one space, adding or removing one event would overwrite or drop the other.
TEST_F(CarbonEventManagerTest, BareKeyCodeEqualToAnIdentifierStaysItsOwnEntry) {
  const auto withId1 = event(5, kCommand);  // identifier 1
  const auto withId2 = event(6, kCommand);  // identifier 2
  const auto bare1 = event(1, 0);           // combination key 1, identifier 3
  manager->addCarbonKeyEventsInArray({withId1, withId2, bare1});
  EXPECT_EQ(manager->keyEventFromHotKeyId(1), withId1);
  EXPECT_EQ(manager->allKeyEvents().size(), 3u);

  press(*withId1);
  press(*bare1);
  runLoop();
  EXPECT_EQ(target->received, (std::vector<CarbonKeyEvent*>{withId1.get(), bare1.get()}));

  // Removing one touches neither entry of the other.
  manager->removeCarbonKeyEvent(withId1);
  EXPECT_TRUE(manager->hasCarbonKeyEventWithKeyCode(1, 0));
  EXPECT_EQ(manager->keyEventFromHotKeyId(3), bare1);
  manager->addCarbonKeyEvent(withId1);  // identifier 4
  manager->removeCarbonKeyEventWithKeyCode(1, 0);
  EXPECT_EQ(manager->keyEventFromHotKeyId(4), withId1);
  EXPECT_EQ(manager->keyEventFromHotKeyId(2), withId2);
  EXPECT_EQ(manager->allKeyEvents().size(), 2u);
}

TEST_F(CarbonEventManagerTest, RefusedRegistrationIsEnteredNeverFiresAndIsRemovable) {
  keys().holdByOtherApplication(18, 0x800);
  const auto e = event(18, kOption);
  manager->addCarbonKeyEvent(e);
  EXPECT_EQ(keys().refusedCount(), 1);
  EXPECT_TRUE(keys().grabs().empty());
  EXPECT_FALSE(e->grabbed);
  EXPECT_TRUE(manager->hasCarbonKeyEvent(e));
  EXPECT_EQ(manager->keyEventFromHotKeyId(1), e);
  EXPECT_FALSE(press(*e));

  manager->removeCarbonKeyEvent(e);
  EXPECT_FALSE(manager->hasCarbonKeyEvent(e));
  EXPECT_EQ(manager->keyEventFromHotKeyId(1), nullptr);
}

// Another program let go of a combination the registry was refused: the registration comes
// back under its identifier on the next mapping change, or by the minute's retry, which
// starts again while a combination is still held and stops once every grab is in.
TEST_F(CarbonEventManagerTest, RefusedRegistrationsAreRetriedOnAMappingChangeAndOnceAMinute) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  keys().holdByOtherApplication(18, 0x800);
  keys().holdByOtherApplication(19, 0x800);
  const auto first = event(18, kOption);
  const auto second = event(19, kOption);
  manager->addCarbonKeyEventsInArray({first, second, event(20, kOption)});
  EXPECT_EQ(manager->refusedCount(), 2u);
  EXPECT_EQ(clock().pendingTimerCount(), 1u);

  keys().holdByOtherApplication(18, 0x800, false);
  keys().changeMapping();
  EXPECT_EQ(manager->refusedCount(), 1u);
  EXPECT_TRUE(first->grabbed);
  EXPECT_TRUE(press(*first));
  runLoop();
  EXPECT_EQ(target->received, std::vector<CarbonKeyEvent*>{first.get()});

  // Still held a minute on: refused again, and the next retry is set.
  clock().advance(minutes(1));
  EXPECT_EQ(manager->refusedCount(), 1u);
  EXPECT_EQ(clock().pendingTimerCount(), 1u);

  keys().holdByOtherApplication(19, 0x800, false);
  clock().advance(seconds(59));
  EXPECT_FALSE(keys().isGrabbed(19, 0x800));
  clock().advance(seconds(1));
  ASSERT_TRUE(keys().isGrabbed(19, 0x800));
  EXPECT_EQ(manager->refusedCount(), 0u);
  EXPECT_EQ(clock().pendingTimerCount(), 0u);
  EXPECT_EQ(manager->keyEventFromHotKeyId(second->hotKeyId.id), second);
  EXPECT_TRUE(press(*second));
  runLoop();
  EXPECT_EQ(target->received.back(), second.get());
  // Two at the start, the one still held on the mapping change and a minute later.
  EXPECT_EQ(keys().refusedCount(), 4);
}

// The timer runs exactly while a registration is refused: removing it, alone or with the
// rest, stops it, and a registry whose grabs are all in keeps none.
TEST_F(CarbonEventManagerTest, NoRetryTimerRunsWhileNothingIsRefused) {
  manager->addCarbonKeyEvent(event(20, kOption));
  EXPECT_EQ(clock().pendingTimerCount(), 0u);

  keys().holdByOtherApplication(18, 0x800);
  const auto held = event(18, kOption);
  manager->addCarbonKeyEvent(held);
  EXPECT_EQ(clock().pendingTimerCount(), 1u);
  manager->removeCarbonKeyEvent(held);
  EXPECT_EQ(clock().pendingTimerCount(), 0u);
  EXPECT_EQ(manager->refusedCount(), 0u);

  manager->addCarbonKeyEvent(held);
  EXPECT_EQ(clock().pendingTimerCount(), 1u);
  manager->removeAllEvents();
  EXPECT_EQ(clock().pendingTimerCount(), 0u);
  keys().changeMapping();  // nothing refused: nothing is asked for
  EXPECT_TRUE(keys().grabs().empty());
}

TEST_F(CarbonEventManagerTest, RemoveAllEventsReleasesEverything) {
  manager->setWritesToDefaults(true);
  manager->removeAllEvents();  // empty: releases nothing, saves once
  EXPECT_TRUE(stored().isValid());

  manager->addCarbonKeyEventsInArray({event(18, kOption), event(19, kOption), event(1, 0)});
  manager->removeAllEvents();
  EXPECT_TRUE(manager->allKeyEvents().empty());
  EXPECT_TRUE(manager->keyEvents().byHotKeyId.empty());
  EXPECT_TRUE(keys().grabs().empty());

  // A registered event whose shortcut was changed to another registered one's still goes.
  const auto changed = event(18, kOption);
  manager->addCarbonKeyEventsInArray({changed, event(19, kOption), event(20, kOption)});
  changed->setKeyCode(19);
  manager->removeAllEvents();
  EXPECT_TRUE(manager->allKeyEvents().empty());
  EXPECT_TRUE(manager->keyEvents().byHotKeyId.empty());
  EXPECT_TRUE(keys().grabs().empty());
}

TEST_F(CarbonEventManagerTest, PersistenceRoundTripAndTeardown) {
  // Off, as the application runs: nothing is written or read.
  manager->addCarbonKeyEvent(event(18, kOption));
  manager->restoreFromDefaults();
  EXPECT_FALSE(stored().isValid());
  EXPECT_EQ(manager->allKeyEvents().size(), 1u);
  manager->removeAllEvents();

  manager->setWritesToDefaults(true);
  auto tagged = event(18, kOption);
  tagged->setTag(-7);
  // Bare key code 2 equals the identifier the first of these gets: one number, two meanings.
  manager->addCarbonKeyEventsInArray({tagged, event(19, kCommand), event(2, 0)});
  const QByteArray afterAdds = stored().toByteArray();
  EXPECT_EQ(afterAdds, manager->keyEventsData());
  manager->removeCarbonKeyEventWithKeyCode(99, 0);  // nothing registered: still saved
  EXPECT_EQ(stored().toByteArray(), manager->keyEventsData());

  // Teardown (the application quitting) leaves the stored value as it was.
  app.restart();
  EXPECT_TRUE(keys().grabs().empty());
  EXPECT_EQ(stored().toByteArray(), afterAdds);

  manager = &app.carbonEventManager();
  ASSERT_TRUE(manager);
  EXPECT_FALSE(manager->writesToDefaults());
  EXPECT_TRUE(manager->allKeyEvents().empty());  // a new registry restores nothing itself
  manager->setWritesToDefaults(true);
  manager->restoreFromDefaults();
  auto restored = manager->allKeyEvents();
  ASSERT_EQ(restored.size(), 3u);
  EXPECT_EQ(keys().grabs().size(), 3u);
  std::sort(restored.begin(), restored.end(),
            [](const auto& a, const auto& b) { return a->keyCode() < b->keyCode(); });
  EXPECT_EQ(restored[0]->keyCode(), 2u);
  EXPECT_EQ(restored[0]->modifierFlags(), 0u);
  EXPECT_EQ(restored[1]->modifierFlags(), kOption);
  EXPECT_EQ(restored[1]->tag(), -7);
  EXPECT_EQ(restored[2]->modifierFlags(), kCommand);

  // Restored events have no target until one is given.
  press(*restored[1]);
  EXPECT_EQ(log().lines(),
            QStringList{"keyCode: 18, withModifiers:524288 invoked but no target/action is "
                        "available."});
  int calls = 0;
  manager->restoreTargetActions([&](const std::shared_ptr<CarbonKeyEvent>& e) {
    ++calls;
    e->setTarget(target, &Target::onKeyEvent);
  });
  EXPECT_EQ(calls, 6);
  press(*restored[1]);
  runLoop();
  EXPECT_EQ(target->received, std::vector<CarbonKeyEvent*>{restored[1].get()});
}

TEST_F(CarbonEventManagerTest, DataThatIsNotAKeyEventArchiveIsIgnored) {
  manager->restoreKeyEventsFromData(QByteArray());
  EXPECT_TRUE(log().lines().isEmpty());
  const QByteArray bad[] = {
      QByteArray("not an archive"),
      QByteArray(""),
      KeyedArchiver::archivedDataWithRootObject(ArchiveValue::string("text")),
      KeyedArchiver::archivedDataWithRootObject(ArchiveValue::dictionary(
          {{ArchiveValue::unsignedInteger(1), ArchiveValue::string("text")}})),
  };
  for (const QByteArray& data : bad) {
    log().clear();
    manager->restoreKeyEventsFromData(data);
    EXPECT_EQ(log().lines().size(), 1) << data.toHex().toStdString();
  }
  EXPECT_TRUE(manager->allKeyEvents().empty());
  EXPECT_TRUE(keys().grabs().empty());
}

}  // namespace
