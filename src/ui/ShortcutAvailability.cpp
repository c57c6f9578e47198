/*
 * Judges a key combination while a shortcut is being chosen. Both entry points first ask the key
 * grab service whether another program holds the keys; a refusal, or a null model, ends the check
 * there without a note. Otherwise they compare the combination with the shortcuts in the model,
 * and the first clash found supplies the note. A verdict therefore carries a refusal, a note or
 * neither, but not both.
 */
#include "ui/ShortcutAvailability.h"

#include "core/Model.h"
#include "core/WindowState.h"
#include "platform/KeyGrabService.h"
#include "shortcuts/CarbonEventManager.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "shortcuts/ShortcutText.h"

namespace {

// An empty result means that no other program holds the keys. The service is asked with Carbon
// modifier flags, while the message is built from the Cocoa flags the caller passed.
QString refusal(platform::KeyGrabService& grabs, std::uint16_t keyCode, std::uint64_t flags) {
  const platform::KeyCombination combination{
      keyCode, static_cast<std::uint32_t>(CarbonEventManager::cocoaToCarbonModifierFlags(flags))};
  if (!grabs.isHeldByAnotherProgram(combination)) return {};
  return QStringLiteral("%1 is used by another program")
      .arg(ShortcutText::displayText(keyCode, flags));
}

// A state without a key event matches nothing. The flags must be equal bit for bit, so both sides
// have to use the same modifier representation.
bool sameCombination(const WindowState& state, std::uint16_t keyCode, std::uint64_t flags) {
  const std::shared_ptr<CarbonKeyEvent>& event = state.keyEvent();
  return event && event->keyCode() == keyCode && event->modifierFlags() == flags;
}

QString quoted(const WindowState& state) {
  const QString name = state.windowStateName();
  return QStringLiteral("“%1”").arg(name.trimmed().isEmpty() ? QStringLiteral("(no name)") : name);
}

}  // namespace

QMShortcutRecorder::Verdict ShortcutAvailability::verdict(
    platform::KeyGrabService& grabs, const std::shared_ptr<Model>& model, const Scope& scope,
    const std::shared_ptr<WindowState>& editing, std::uint16_t keyCode,
    std::uint64_t modifierFlags) {
  QMShortcutRecorder::Verdict verdict{refusal(grabs, keyCode, modifierFlags), {}};
  if (!verdict.refusal.isEmpty() || !model) return verdict;
  const QString text = ShortcutText::displayText(keyCode, modifierFlags);
  // The move shortcut is tested before the lists because it beats every state, whatever its rank.
  // The stored code is 64 bits wide and only its low 16 bits are compared with the key.
  if (const std::optional<std::uint64_t> move = model->preferences().moveToNextWindowKeyCode();
      move && (*move & 0xFFFF) == keyCode &&
      model->preferences().moveToNextWindowKeyModifiers() == modifierFlags) {
    verdict.note = QStringLiteral("%1 moves the window to the next display, which wins").arg(text);
    return verdict;
  }
  // The lists a press of this scope's shortcut looks through, weakest first.
  struct Rank {
    WindowStateListView list;
    int strength;
  };
  std::vector<Rank> lists{{model->defaultWindowStates(), 0}, {model->globalWindowStates(), 1}};
  if (!scope.appBundleId.isEmpty())
    lists.push_back({model->windowStatesForAppBundleId(scope.appBundleId), 2});
  // The rank of the list the edited state belongs to: 1 for global, 2 for an application. It is
  // never 0, so a clash with a default state is won by this one.
  const int ownStrength = scope.appBundleId.isEmpty() ? 1 : 2;
  for (const Rank& rank : lists) {
    if (!rank.list) continue;
    for (std::size_t i = 0; i < rank.list->size(); ++i) {
      const std::shared_ptr<WindowState>& other = (*rank.list)[i];
      if (!other || other == editing || !sameCombination(*other, keyCode, modifierFlags)) continue;
      // In one list the later state wins: a new state goes last, an edited one keeps its place.
      bool ours = ownStrength > rank.strength;
      // With equal ranks the position decides: an edited state at index 2 beats one at index 0 and
      // loses to one at index 3. A state not found in the list counts as coming last.
      if (ownStrength == rank.strength) {
        const auto at =
            editing ? std::find(rank.list->begin(), rank.list->end(), editing) : rank.list->end();
        ours = at == rank.list->end() || static_cast<std::size_t>(at - rank.list->begin()) > i;
      }
      verdict.note =
          ours ? QStringLiteral("%1 also uses %2; this state wins").arg(quoted(*other), text)
               : QStringLiteral("%1 also uses %2 and wins").arg(quoted(*other), text);
      // An application's state beats a default or global one only while its application is in
      // front, so the note says so.
      if (ours && ownStrength == 2 && rank.strength < 2)
        verdict.note += QStringLiteral(" while %1 is in front").arg(scope.appName);
      return verdict;
    }
  }
  // A global shortcut gives way to an application's own while that application is in front.
  if (scope.appBundleId.isEmpty()) {
    const WindowStateViews all = model->allWindowStates();
    for (auto it = all.begin(); it != all.end(); ++it) {
      // The loop above has already searched these two lists.
      if (it.key() == Model::kDefaults || it.key() == Model::kGlobals || !it.value()) continue;
      for (const std::shared_ptr<WindowState>& other : *it.value()) {
        if (!other || other == editing || !sameCombination(*other, keyCode, modifierFlags))
          continue;
        verdict.note = QStringLiteral("%1 also uses %2 and wins while %3 is in front")
                           .arg(quoted(*other), text, other->appName());
        return verdict;
      }
    }
  }
  return verdict;
}

QMShortcutRecorder::Verdict ShortcutAvailability::moveShortcutVerdict(
    platform::KeyGrabService& grabs, const std::shared_ptr<Model>& model, std::uint16_t keyCode,
    std::uint64_t modifierFlags) {
  QMShortcutRecorder::Verdict verdict{refusal(grabs, keyCode, modifierFlags), {}};
  if (!verdict.refusal.isEmpty() || !model) return verdict;
  // No ranking is needed here, since the move shortcut wins over whichever state matches.
  const WindowStateViews lists = model->allWindowStates();
  for (const WindowStateListView& list : lists) {
    if (!list) continue;
    for (const std::shared_ptr<WindowState>& state : *list) {
      if (state && sameCombination(*state, keyCode, modifierFlags)) {
        verdict.note = QStringLiteral("%1 also uses %2; moving to the next display wins")
                           .arg(quoted(*state), ShortcutText::displayText(keyCode, modifierFlags));
        return verdict;
      }
    }
  }
  return verdict;
}
