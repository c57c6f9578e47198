/*
 * Builds the text of the first-start notification from the default states and sends it until the
 * desktop has shown it once. tellOnce checks the stored flag, hands the defaults to notification,
 * and sets the flag from the service's answer.
 */
#include "app/FirstStartNotice.h"

#include <QStringList>

#include "core/Model.h"
#include "core/WindowState.h"
#include "core/WindowStateNameRule.h"
#include "shortcuts/CarbonKeyEvent.h"

namespace {

// A name from the store file is cut to this many characters in the notice.
constexpr int kLongestName = 80;

// Counts UTF-16 units: a name of 81 keeps 79 and gains the ellipsis, 80 in all. If the cut would
// split a surrogate pair, its first half goes too, leaving 79.
QString shortened(const QString& name) {
  if (name.size() <= kLongestName) return name;
  QString cut = name.left(kLongestName - 1);
  if (cut.back().isHighSurrogate()) cut.chop(1);
  return cut + QChar(0x2026);
}

}  // namespace

// A null list gives the same notice as one without shortcuts: just the tray line and the line on
// changing a shortcut.
platform::Notification FirstStartNotice::notification(const WindowStateListView& defaults) {
  QStringList keys;
  if (defaults) {
    for (const std::shared_ptr<WindowState>& state : *defaults) {
      const std::shared_ptr<CarbonKeyEvent>& event = state ? state->keyEvent() : nullptr;
      if (!event) continue;
      keys << QStringLiteral("%1: %2").arg(
          event->displayText(),
          shortened(WindowStateNameRule::displayName(state->windowStateName())));
    }
  }
  QStringList lines{QStringLiteral("Paneward is in the tray.")};
  if (!keys.isEmpty()) {
    lines << QStringLiteral("These keys place the focused window:") << keys;
    lines << QStringLiteral(
        "While Paneward runs, these keys replace the Alt+digit keys of other applications, "
        "such as a browser's keys for its tabs.");
  }
  lines << QStringLiteral("Alt+Click a state in the menu to change its shortcut.");
  return {QString::fromLatin1(kTopic), QStringLiteral("Paneward is running"),
          lines.join(QLatin1Char('\n'))};
}

void FirstStartNotice::tellOnce(const std::shared_ptr<Model>& model,
                                platform::NotificationService& notifications) {
  if (!model || model->preferences().firstStartNoticeShown()) return;
  // Held weakly so that a waiting callback does not keep the store alive: Application's destructor
  // asserts that its own reference was the last.
  const std::weak_ptr<Model> weak = model;
  notifications.notify(notification(model->defaultWindowStates()), [weak](bool shown) {
    // Not shown (no notification service and no tray): the next start tries again.
    if (const std::shared_ptr<Model> m = weak.lock(); m && shown)
      m->preferences().setFirstStartNoticeShown(true);
  });
}
