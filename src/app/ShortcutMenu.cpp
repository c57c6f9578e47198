#include "app/ShortcutMenu.h"

#include <QAction>
#include <QFontMetrics>
#include <QStyleOptionMenuItem>
#include <algorithm>

namespace {

constexpr const char* kShortcutTextProperty = "panewardShortcutText";

}  // namespace

void ShortcutMenu::setShortcut(QAction* item, const QKeySequence& shortcut, const QString& text) {
  if (!item) return;
  item->setShortcut(shortcut);
  item->setProperty(kShortcutTextProperty, shortcut.isEmpty() ? QString() : text);
}

QString ShortcutMenu::shortcutText(const QAction* item) {
  return item ? item->property(kShortcutTextProperty).toString() : QString();
}

void ShortcutMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
  QMenu::initStyleOption(option, action);
  // The style draws what follows the tab as the shortcut column. Qt adds the tab and its
  // shortcut text only to titles without a tab of their own.
  if (!option || !action || action->shortcut().isEmpty() ||
      action->text().contains(QLatin1Char('\t')))
    return;
  const QString text = shortcutText(action);
  const qsizetype tab = option->text.indexOf(QLatin1Char('\t'));
  if (text.isEmpty() || tab < 0) return;
  option->text = option->text.left(tab + 1) + text;
  // The column was measured on Qt's text; a longer one still fits.
  option->reservedShortcutWidth =
      std::max(option->reservedShortcutWidth, QFontMetrics(option->font).horizontalAdvance(text));
}
