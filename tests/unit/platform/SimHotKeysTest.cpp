/*
 * Follows a simulated hot key from registration to the handlers. A press looks up the registered
 * combination and offers an event to the installed handlers, whose statuses decide whether it goes
 * on to the next one. The first test watches that order and the refusals with probes; the second
 * reads the registered identifier back out of the event, from inside a handler.
 */
#include "platform/sim/SimHotKeys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace platform;
using platform::sim::SimHotKeys;

// Records which handler saw the press and answers with the status it was given.
struct Probe {
  // The probes of a test share this vector, so the order of names in it is the order of the calls.
  std::vector<int>* calls;
  int name;
  OSStatus answer;
};

OSStatus probeHandler(EventHandlerCallRef, EventRef event, void* userData) {
  auto* probe = static_cast<Probe*>(userData);
  EXPECT_EQ(event->eventKind(), kEventHotKeyPressed);
  probe->calls->push_back(probe->name);
  return probe->answer;
}

TEST(SimHotKeys, PressGoesToHandlersNewestFirstUntilOneHandlesIt) {
  SimHotKeys keys;
  const EventTypeSpec pressed{kEventClassKeyboard, kEventHotKeyPressed};
  const EventTypeSpec other{kEventClassKeyboard, 6};
  std::vector<int> calls;
  // The oldest handler accepts the press and the newest passes it on. The one between them would
  // accept too, but it is installed for another kind of event.
  Probe oldest{&calls, 1, kNoErr}, unrelated{&calls, 2, kNoErr},
      passes{&calls, 3, kEventNotHandledErr};
  EventHandlerRef r1, r2, r3;
  keys.installEventHandler(keys.applicationEventTarget(), probeHandler, 1, &pressed, &oldest, &r1);
  keys.installEventHandler(keys.applicationEventTarget(), probeHandler, 1, &other, &unrelated, &r2);
  keys.installEventHandler(keys.applicationEventTarget(), probeHandler, 1, &pressed, &passes, &r3);

  EventHotKeyRef hotKey;
  ASSERT_EQ(keys.registerEventHotKey(18, 0x800, {0, 7}, keys.applicationEventTarget(), 0, &hotKey),
            kNoErr);
  EXPECT_EQ(keys.press(18, 0x800), kNoErr);
  // Handler 3 is asked first and declines, 2 is skipped because its event kind differs, and 1
  // handles the press, which makes the result kNoErr.
  EXPECT_EQ(calls, (std::vector<int>{3, 1}));

  // The same combination twice, or one another application holds, is refused.
  EventHotKeyRef refused;
  keys.holdByOtherApplication(19, 0x800);
  for (std::uint32_t key : {18u, 19u}) {
    EXPECT_EQ(
        keys.registerEventHotKey(key, 0x800, {0, 8}, keys.applicationEventTarget(), 0, &refused),
        kEventHotKeyExistsErr);
    // The variable had no value before the call, so a refused registration must itself set it to
    // null.
    EXPECT_EQ(refused, nullptr);
  }
  // A combination held by another application reaches none of the handlers installed here.
  EXPECT_EQ(keys.press(19, 0x800), kEventNotHandledErr);

  calls.clear();
  EXPECT_EQ(keys.unregisterEventHotKey(hotKey), kNoErr);
  EXPECT_EQ(keys.press(18, 0x800), kEventNotHandledErr);
  EXPECT_TRUE(calls.empty());
  // The handle is spent after the first unregistration, and using it again is an error.
  EXPECT_NE(keys.unregisterEventHotKey(hotKey), kNoErr);
}

OSStatus readIdentifier(EventHandlerCallRef, EventRef event, void* userData) {
  // The user data is the SimHotKeys itself, because the event's parameters are read through it.
  auto* keys = static_cast<SimHotKeys*>(userData);
  EventHotKeyID id;
  std::uint32_t type = 0;
  std::size_t size = 0;
  EXPECT_EQ(keys->getEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, &type,
                                    sizeof id, &size, &id),
            kNoErr);
  EXPECT_EQ(id.id, 7u);
  EXPECT_EQ(type, typeEventHotKeyID);
  // The identifier is two 32-bit fields, 4 + 4 = 8 bytes.
  EXPECT_EQ(size, 8u);
  // Another parameter, another type, or too small a buffer is not read.
  EXPECT_EQ(keys->getEventParameter(event, 0x6B657963, typeEventHotKeyID, nullptr, sizeof id,
                                    nullptr, &id),
            kEventParameterNotFoundErr);
  EXPECT_EQ(keys->getEventParameter(event, kEventParamDirectObject, 0x6C6F6E67, nullptr, sizeof id,
                                    nullptr, &id),
            kEventParameterNotFoundErr);
  // Four bytes would hold only half of the identifier, so the call must fail rather than cut it
  // short.
  EXPECT_NE(keys->getEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr, 4,
                                    nullptr, &id),
            kNoErr);
  return kNoErr;
}

TEST(SimHotKeys, PressCarriesTheRegisteredIdentifier) {
  SimHotKeys keys;
  const EventTypeSpec pressed{kEventClassKeyboard, kEventHotKeyPressed};
  EventHandlerRef handler;
  EventHotKeyRef hotKey;
  keys.installEventHandler(keys.applicationEventTarget(), readIdentifier, 1, &pressed, &keys,
                           &handler);
  keys.registerEventHotKey(18, 0x800, {0, 7}, keys.applicationEventTarget(), 0, &hotKey);
  // The handler's kNoErr comes back as the result of the press, which shows that the handler, and
  // the checks in it, did run.
  EXPECT_EQ(keys.press(18, 0x800), kNoErr);
  EXPECT_EQ(keys.removeEventHandler(handler), kNoErr);
  // The hot key is still registered, but with its handler removed nothing is left to handle the
  // press.
  EXPECT_EQ(keys.press(18, 0x800), kEventNotHandledErr);
}

}  // namespace
