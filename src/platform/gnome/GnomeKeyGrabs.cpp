/*
 * Keeps the wanted key combinations in held_, each with the agent's action number, and turns the
 * agent's accelerator signals back into presses. When the agent vanishes every action becomes 0,
 * and when it appears each combination is grabbed again. So 0 means waiting in the map but refused
 * in a grab reply, and a reply must be tested for it before it is stored.
 */
#include "platform/gnome/GnomeKeyGrabs.h"

#include <QDBusMessage>

#include "platform/gnome/GnomeAccelerator.h"
#include "platform/gnome/GnomeShellAgent.h"

namespace platform::gnome {

GnomeKeyGrabs::GnomeKeyGrabs(GnomeShellAgent& agent) : agent_(agent) {
  connect(&agent_, &GnomeShellAgent::accelerator, this, [this](uint action) {
    // Waiting entries also have action 0, so without this test such a signal would count as a
    // press of the first of them.
    if (action == 0) return;
    for (const auto& [combination, held] : held_) {
      if (held == action) {
        presses_.notify(combination);
        return;
      }
    }
  });
  // The agent lets go of everything when it goes; a new one starts from nothing.
  connect(&agent_, &GnomeShellAgent::vanished, this, [this] {
    for (auto& entry : held_) entry.second = 0;
  });
  connect(&agent_, &GnomeShellAgent::appeared, this, [this] { regrabAll(); });
}

GnomeKeyGrabs::~GnomeKeyGrabs() {
  for (const auto& [combination, action] : held_) {
    if (action != 0)
      agent_.call(QStringLiteral("UngrabAccelerator"), {QVariant::fromValue<uint>(action)});
  }
}

std::optional<unsigned> GnomeKeyGrabs::grabAccelerator(const QString& accelerator) {
  const QDBusMessage reply = agent_.call(QStringLiteral("GrabAccelerator"), {accelerator});
  // An error or a malformed reply gives none, which callers treat as unreachable, not as refused.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
    return std::nullopt;
  return reply.arguments().first().toUInt();
}

GrabResult GnomeKeyGrabs::grab(KeyCombination combination) {
  // Grabs are not counted: a repeated one succeeds without asking the agent, and a single release
  // ends it.
  if (held_.count(combination)) return GrabResult::Grabbed;
  const auto accelerator = GnomeAccelerator::fromCombination(combination);
  if (!accelerator) return GrabResult::NoSuchKey;
  const auto action = grabAccelerator(*accelerator);
  if (action && *action == 0) return GrabResult::HeldByAnotherProgram;
  // Unreachable: kept, and grabbed when the agent comes.
  held_[combination] = action.value_or(0);
  return GrabResult::Grabbed;
}

void GnomeKeyGrabs::release(KeyCombination combination) {
  const auto found = held_.find(combination);
  if (found == held_.end()) return;
  const unsigned action = found->second;
  // For a waiting combination this is all there is to do, as regrabAll then no longer finds it.
  held_.erase(found);
  if (action != 0)
    agent_.callAsync(QStringLiteral("UngrabAccelerator"), {QVariant::fromValue<uint>(action)}, {});
}

std::unique_ptr<Subscription> GnomeKeyGrabs::subscribePresses(PressHandler handler) {
  return presses_.add(std::move(handler));
}

std::unique_ptr<Subscription> GnomeKeyGrabs::subscribeMappingChanges(
    std::function<void()> handler) {
  return mappingChanges_.add(std::move(handler));
}

bool GnomeKeyGrabs::isHeldByAnotherProgram(KeyCombination combination) {
  if (held_.count(combination)) return false;
  const auto accelerator = GnomeAccelerator::fromCombination(combination);
  if (!accelerator) return false;
  // The shell can only tell by a grab: one that succeeds is let go at once.
  const auto action = grabAccelerator(*accelerator);
  // With no answer from the agent, the combination counts as free.
  if (!action) return false;
  if (*action == 0) return true;
  agent_.call(QStringLiteral("UngrabAccelerator"), {QVariant::fromValue<uint>(*action)});
  return false;
}

void GnomeKeyGrabs::regrabAll() {
  bool refused = false;
  for (auto it = held_.begin(); it != held_.end();) {
    const auto accelerator = GnomeAccelerator::fromCombination(it->first);
    // A combination without an accelerator counts as refused and is dropped; one the agent did not
    // answer for stays, with 0, until it next appears.
    const auto action = accelerator ? grabAccelerator(*accelerator) : std::optional<unsigned>(0);
    if (action && *action == 0) {
      it = held_.erase(it);
      refused = true;
      continue;
    }
    it->second = action.value_or(0);
    ++it;
  }
  // Told once and only after the loop, since handlers that grab or release change held_.
  if (refused) mappingChanges_.notify();
}

}  // namespace platform::gnome
