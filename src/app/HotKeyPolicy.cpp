/*
 * Decides which shortcuts are grabbed for the application in front, and explains the ones that
 * were refused. addEventHandlers rebuilds the registry from nothing: statesToGrab picks one state
 * per key combination, those are installed, and the move shortcut follows. What was asked for
 * stays in grabbed_ and move_, which unavailableShortcuts later checks against the registry's
 * refusals. The registry is held weakly, so the methods that use it lock it first and cope with
 * its absence.
 */
#include "app/HotKeyPolicy.h"

#include <map>

#include "core/Model.h"
#include "core/WindowState.h"
#include "core/WindowStateNameRule.h"
#include "shortcuts/CarbonEventManager.h"
#include "shortcuts/ShortcutText.h"

HotKeyPolicy::HotKeyPolicy(std::shared_ptr<Model> model, std::weak_ptr<CarbonEventManager> registry,
                           WindowState::KeyEventHandler apply, std::weak_ptr<void> moveTarget,
                           CarbonKeyEvent::Action moveAction)
    : model_(std::move(model)),
      registry_(std::move(registry)),
      apply_(std::move(apply)),
      moveTarget_(std::move(moveTarget)),
      moveAction_(std::move(moveAction)) {}

// Keeps the registry from writing its table into the store's preferences, which Application sets
// as its defaults store.
void HotKeyPolicy::setupCarbonEventManager() {
  if (const std::shared_ptr<CarbonEventManager> registry = registry_.lock())
    registry->setWritesToDefaults(false);
}

std::vector<std::shared_ptr<WindowState>> HotKeyPolicy::statesToGrab(
    const std::optional<platform::RunningApplication>& front) const {
  std::vector<std::shared_ptr<WindowState>> grabbed;
  if (!model_) return grabbed;
  // One state per shortcut: a later list, and a later state within a list, wins. A state
  // without a shortcut is left out: it must not take the place of the bare key A, whose
  // combination key is 0 too.
  std::map<std::uint64_t, std::shared_ptr<WindowState>> table;
  const auto enter = [&table](const WindowStateListView& list) {
    if (!list) return;
    for (const std::shared_ptr<WindowState>& state : *list) {
      if (!state || !state->keyEvent()) continue;
      const std::shared_ptr<CarbonKeyEvent>& event = state->keyEvent();
      // Assignment replaces an earlier entry, which is what makes the later one win: if a default
      // state and one for the front application share a combination, the latter is kept.
      table[CarbonEventManager::keyForKeyCode(event->keyCode(), event->modifierFlags())] = state;
    }
  };
  enter(model_->defaultWindowStates());
  enter(model_->globalWindowStates());
  if (front) enter(model_->windowStatesForAppBundleId(front->bundleIdentifier));
  // The map is walked in the order of combination keys, so the result does not follow the order of
  // the lists.
  for (const auto& entry : table) {
    if (entry.second->keyEvent()) grabbed.push_back(entry.second);
  }
  return grabbed;
}

// Returns nothing when the registry or the store is gone, but an empty MoveShortcut when the
// rebuild ran and no move shortcut is set, so a caller can tell the two apart.
std::optional<HotKeyPolicy::MoveShortcut> HotKeyPolicy::addEventHandlers(
    const std::optional<platform::RunningApplication>& front) {
  const std::shared_ptr<CarbonEventManager> registry = registry_.lock();
  if (!registry) return std::nullopt;
  // Emptied before anything is added, or shortcuts of the application previously in front would
  // stay registered.
  registry->removeAllEvents();
  if (!model_) return std::nullopt;
  grabbed_ = statesToGrab(front);
  for (const std::shared_ptr<WindowState>& state : grabbed_)
    state->installKeyEvent(*registry, apply_);

  // Registered last, so it takes the hot key from a state with the same shortcut.
  const std::shared_ptr<CarbonKeyEvent> move = model_->moveToNextWindowKeyEvent();
  // Stored even when null, so a removed move shortcut no longer appears in unavailableShortcuts.
  move_ = move;
  MoveShortcut shown;
  if (move) {
    move->setTarget(moveTarget_, moveAction_);
    registry->addCarbonKeyEvent(move);
    const Preferences& preferences = model_->preferences();
    // The menu item shows the low 16 bits of the stored key code, as the recorder gives.
    const std::uint64_t keyCode = preferences.moveToNextWindowKeyCode().value_or(0) & 0xFFFF;
    const std::uint64_t modifiers = preferences.moveToNextWindowKeyModifiers();
    shown.keyEquivalent = ShortcutText::keySequence(keyCode, modifiers);
    shown.text = ShortcutText::displayText(keyCode, modifiers);
  }
  return shown;
}

// False while either popover is open: with save true and edit false the answer is false.
bool HotKeyPolicy::grabsAfterStoreChange(Popovers open) { return !open.save && !open.edit; }

// An empty result means that no refusal is known, which includes a registry that is gone.
// Otherwise the sentence starts with the event's display text, and unavailableShortcuts relies on
// that to split it.
QString HotKeyPolicy::unavailableReason(const CarbonKeyEvent& event) const {
  const std::shared_ptr<CarbonEventManager> registry = registry_.lock();
  const std::optional<platform::GrabResult> refusal =
      registry ? registry->refusalOf(event) : std::nullopt;
  if (!refusal) return {};
  const QString text = event.displayText();
  return *refusal == platform::GrabResult::NoSuchKey
             ? QStringLiteral("%1 has no key on this keyboard").arg(text)
             : QStringLiteral("%1 is used by another program").arg(text);
}

QStringList HotKeyPolicy::unavailableShortcuts() const {
  QStringList lines;
  const auto line = [this, &lines](const CarbonKeyEvent& event, const QString& owner) {
    const QString reason = unavailableReason(event);
    if (reason.isEmpty()) return;
    // With the text "Alt+1" and the owner "Left", mid(5) keeps " is used by another program",
    // space included, and the line reads "Alt+1 (Left) is used by another program".
    const QString text = event.displayText();
    // "<shortcut> (<owner>) <why>": the owner goes right after the shortcut.
    lines << text + QStringLiteral(" (%1)").arg(owner) + reason.mid(text.size());
  };
  for (const std::shared_ptr<WindowState>& state : grabbed_) {
    if (state && state->keyEvent())
      line(*state->keyEvent(), WindowStateNameRule::displayName(state->windowStateName()));
  }
  if (move_) line(*move_, QStringLiteral("move to next display"));
  return lines;
}

// Follows the same rule as grabsAfterStoreChange, so an open save or edit popover holds back both.
bool HotKeyPolicy::grabsAfterActivation(Popovers open) { return !open.save && !open.edit; }
