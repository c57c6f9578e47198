#include "system/MenuUtils.h"

#include <QAction>
#include <QMenu>

namespace {
constexpr const char* kTagProperty = "panewardTag";
}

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
  for (QObject* owner : item->associatedObjects()) {
    if (auto* menu = qobject_cast<QMenu*>(owner)) menu->removeAction(item);
  }
}

bool MenuUtils::tagInRange(qint64 tag, std::uint64_t location, std::uint64_t length) {
  const auto t = static_cast<std::uint64_t>(tag);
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
    if (tagInRange(tag(item), location, length)) item->setEnabled(enabled);
  }
}

void MenuUtils::removeItemsWithTagsInRange(QMenu* menu, std::uint64_t location,
                                           std::uint64_t length) {
  if (!menu) return;
  const QList<QAction*> snapshot = menu->actions();
  for (QAction* item : snapshot) {
    if (tagInRange(tag(item), location, length)) menu->removeAction(item);
  }
}

void MenuUtils::removeItemsWithTag(QMenu* menu, qint64 wanted) {
  if (!menu) return;
  const QList<QAction*> snapshot = menu->actions();
  for (QAction* item : snapshot) {
    if (tag(item) == wanted) menu->removeAction(item);
  }
}
