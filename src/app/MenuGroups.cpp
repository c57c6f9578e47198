#include "app/MenuGroups.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <algorithm>
#include <cstdint>

std::vector<std::pair<std::size_t, std::size_t>> MenuGroups::runs(std::size_t begin,
                                                                  std::size_t end) {
  std::vector<std::pair<std::size_t, std::size_t>> result;
  if (end <= begin) return result;
  const std::size_t count = end - begin;
  if (count <= kMostItems) {
    for (std::size_t i = begin; i < end; ++i) result.emplace_back(i, i + 1);
    return result;
  }
  // The levels of submenus that `count` entries need, and the fewest runs per menu that
  // reach them in as many levels: every menu of the tree then holds about as many entries.
  const auto power = [](std::size_t base, int exponent) {
    std::size_t value = 1;
    for (int i = 0; i < exponent && value < SIZE_MAX / base; ++i) value *= base;
    return value;
  };
  int levels = 1;
  while (power(kMostItems, levels) < count) ++levels;
  std::size_t groups = 2;
  while (power(groups, levels) < count) ++groups;
  result.reserve(groups);
  for (std::size_t g = 0; g < groups; ++g)
    result.emplace_back(begin + g * count / groups, begin + (g + 1) * count / groups);
  return result;
}

QList<QAction*> MenuGroups::items(const std::shared_ptr<const Entries>& entries, std::size_t begin,
                                  std::size_t end, QMenu* menu, const MakeMenu& makeMenu,
                                  const SetTitle& setTitle) {
  QList<QAction*> result;
  if (!entries) return result;
  end = std::min(end, entries->count);
  const bool fits = end - std::min(begin, end) <= kMostItems;
  for (const auto& [from, to] : runs(begin, end)) {
    if (fits) {
      if (QAction* item = entries->makeItem(from, menu)) result.push_back(item);
      continue;
    }
    auto* item = new QAction();
    setTitle(item, entries->name(from), entries->name(to - 1));
    // The submenu goes with its item, and with it every item it made.
    QPointer<QMenu> submenu = makeMenu();
    QObject::connect(item, &QObject::destroyed, submenu, [submenu] { delete submenu.data(); });
    QObject::connect(
        submenu, &QMenu::aboutToShow, submenu,
        [entries, from = from, to = to, submenu, makeMenu, setTitle, filled = false]() mutable {
          // Once: an item removed from it stays removed.
          if (filled || !submenu) return;
          filled = true;
          for (QAction* child : items(entries, from, to, submenu, makeMenu, setTitle)) {
            if (!child->parent()) child->setParent(submenu);
            submenu->addAction(child);
          }
        });
    item->setMenu(submenu);
    result.push_back(item);
  }
  return result;
}
