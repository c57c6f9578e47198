#pragma once

#include <QtGlobal>
#include <cstdint>

class QAction;
class QMenu;
class QObject;

// Tags on menu items, and enabling and removing items by tag. A tag is an integer every
// item carries (0 when never set). Ranges compare as unsigned 64-bit numbers, so a
// negative tag lies in no range. The walks work on a snapshot of the item list taken
// before the first change, in menu order.
//
// Removing deletes what the menu owned: an item whose parent is the menu it is taken out
// of, and that no other menu or widget shows, is deleted with its removal (the rule of
// QMenu::clear), so a menu rebuilt again and again keeps no items behind. Items owned
// elsewhere are only taken out. A removed item must not be used afterwards.
class MenuUtils {
 public:
  static qint64 tag(const QAction* item);
  static void setTag(QAction* item, qint64 tag);

  static QAction* separatorItemWithTag(std::uint64_t tag, QObject* parent = nullptr);
  static void removeFromContainingMenu(QAction* item);
  static void setAllItemsEnabled(QMenu* menu, bool enabled);
  static void setEnabledForItemsWithTagsInRange(QMenu* menu, bool enabled, std::uint64_t location,
                                                std::uint64_t length);
  static void removeItemsWithTagsInRange(QMenu* menu, std::uint64_t location, std::uint64_t length);
  static void removeItemsWithTag(QMenu* menu, qint64 tag);
  static bool tagInRange(qint64 tag, std::uint64_t location, std::uint64_t length);
};
