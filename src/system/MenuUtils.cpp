/*
 * Finds menu items by a number stored as a dynamic property on the action, then enables or removes
 * them. An item without the property reads as tag 0, so a search that covers 0 also matches items
 * never tagged. Removal goes through one helper that decides whether the action is deleted too,
 * after which pointers to it are invalid.
 */
#include "system/MenuUtils.h"

#include <QAction>
#include <QMenu>

namespace {

constexpr const char* kTagProperty = "panewardTag";

// Takes the item out of the menu and deletes it when the menu owned it; true when deleted.
bool removeAndRelease(QMenu* menu, QAction* item) {
  menu->removeAction(item);
  // Checked after the removal, so this menu no longer counts among the associated objects. An item
  // with another parent, or still shown elsewhere, survives.
  if (item->parent() != menu || !item->associatedObjects().isEmpty()) return false;
  delete item;
  return true;
}

}  // namespace

qint64 MenuUtils::tag(const QAction* item) {
  return item ? item->property(kTagProperty).toLongLong() : 0;
}

void MenuUtils::setTag(QAction* item, qint64 tag) {
  if (item) item->setProperty(kTagProperty, tag);
}

QAction* MenuUtils::separatorItemWithTag(std::uint64_t tag, QObject* parent) {
  auto* item = new QAction(parent);
  item->setSeparator(true);
  setTag(item, static_cast<qint64>(tag));
  return item;
}

void MenuUtils::removeFromContainingMenu(QAction* item) {
  if (!item) return;
  // The one menu that contains it; in several, it is taken out of each.
  const QList<QObject*> owners = item->associatedObjects();
  // Stops as soon as the item is deleted, since a further pass would use a dead pointer.
  for (QObject* owner : owners) {
    auto* menu = qobject_cast<QMenu*>(owner);
    if (menu && removeAndRelease(menu, item)) return;
  }
}

bool MenuUtils::tagInRange(qint64 tag, std::uint64_t location, std::uint64_t length) {
  const auto t = static_cast<std::uint64_t>(tag);
  // Subtracting avoids the overflow that location + length could have. Location 10 and length 5
  // match 10 to 14; length 0 matches nothing. A negative tag becomes a huge unsigned value.
  return location <= t && t - location < length;
}

void MenuUtils::setAllItemsEnabled(QMenu* menu, bool enabled) {
  if (!menu) return;
  for (QAction* item : menu->actions()) {
    if (!item->isSeparator()) item->setEnabled(enabled);
  }
}

void MenuUtils::setEnabledForItemsWithTagsInRange(QMenu* menu, bool enabled, std::uint64_t location,
                                                  std::uint64_t length) {
  if (!menu) return;
  for (QAction* item : menu->actions()) {
    // Separators are included here if their tag matches, unlike in setAllItemsEnabled.
    if (tagInRange(tag(item), location, length)) item->setEnabled(enabled);
  }
}

void MenuUtils::removeItemsWithTagsInRange(QMenu* menu, std::uint64_t location,
                                           std::uint64_t length) {
  if (!menu) return;
  // The loop walks a copy, as each removal changes the menu's own list.
  const QList<QAction*> snapshot = menu->actions();
  for (QAction* item : snapshot) {
    if (tagInRange(tag(item), location, length)) removeAndRelease(menu, item);
  }
}

void MenuUtils::removeItemsWithTag(QMenu* menu, qint64 wanted) {
  if (!menu) return;
  const QList<QAction*> snapshot = menu->actions();
  for (QAction* item : snapshot) {
    if (tag(item) == wanted) removeAndRelease(menu, item);
  }
}
