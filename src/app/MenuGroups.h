#pragma once

#include <QList>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QMenu;

// Long lists in the status menu. A list of more than kMostItems entries is shown as group
// items: its entries, in their order, are cut into consecutive runs of about equal length,
// as few as keep every menu within kMostItems entries (runs of runs where one level is not
// enough), and each run is an item titled by the names of its first and last entries, with
// a submenu that is filled when it first opens. Opening a menu thus costs what it shows,
// whatever the size of the store.
class MenuGroups {
 public:
  static constexpr std::size_t kMostItems = 25;

  // A list as the groups see it: its length, each entry's name, and each entry's item, made
  // for the menu it goes into.
  struct Entries {
    std::size_t count = 0;
    std::function<QString(std::size_t index)> name;
    std::function<QAction*(std::size_t index, QMenu* menu)> makeItem;
  };
  // Makes the empty submenu of a group item.
  using MakeMenu = std::function<QMenu*()>;
  // Titles a group item after the names of its first and last entries.
  using SetTitle = std::function<void(QAction* item, const QString& first, const QString& last)>;

  // The runs [begin, end) that one menu shows of the entries [begin, end): one per entry when
  // they fit, else at most kMostItems runs of about equal length.
  static std::vector<std::pair<std::size_t, std::size_t>> runs(std::size_t begin, std::size_t end);

  // The items for `menu` of the entries [begin, end), in order, not yet in the menu: the
  // entries' own items when they fit, else one group item per run.
  static QList<QAction*> items(const std::shared_ptr<const Entries>& entries, std::size_t begin,
                               std::size_t end, QMenu* menu, const MakeMenu& makeMenu,
                               const SetTitle& setTitle);
};
