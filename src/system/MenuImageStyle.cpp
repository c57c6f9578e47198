/*
 * Widens a menu's icon column to its pictures while keeping rows low. The base style takes both
 * measures from the small icon size, so pixelMetric reports the widened value except while
 * sizeFromContents is sizing a row. applyTo ties a style to one menu, whose width is cached until
 * the event filter sees its actions change.
 */
#include "system/MenuImageStyle.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QStyleOptionMenuItem>
#include <algorithm>

// Built from the style's name, because a proxy style takes ownership of a style object passed to
// it and the application's must stay its own.
MenuImageStyle::MenuImageStyle() : QProxyStyle(QApplication::style()->name()) {}

void MenuImageStyle::applyTo(QMenu* menu) {
  if (!menu) return;
  auto* style = new MenuImageStyle();
  // setStyle does not take ownership; the parent makes the style die with the menu.
  style->setParent(menu);
  style->menu_ = menu;
  menu->installEventFilter(style);
  menu->setStyle(style);
}

bool MenuImageStyle::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionChanged:
    case QEvent::ActionRemoved:
      if (watched == menu_) widestPicture_.reset();
      break;
    default:
      break;
  }
  return QProxyStyle::eventFilter(watched, event);
}

int MenuImageStyle::widestPicture(const QMenu& menu) {
  int widest = 0;
  for (const QAction* action : menu.actions()) {
    if (action->isSeparator()) continue;
    // Pictures 28, 48 and 90 wide give 28, 48 and 64, so the column becomes 64.
    widest = std::max(widest, std::min(pictureSize(action->icon()).width(), kMaxPictureWidth));
  }
  return widest;
}

QSize MenuImageStyle::pictureSize(const QIcon& icon) {
  if (icon.isNull()) return {};
  const QList<QSize> sizes = icon.availableSizes();
  if (sizes.isEmpty()) return {};
  return *std::min_element(sizes.cbegin(), sizes.cend(), [](const QSize& a, const QSize& b) {
    // Compares areas in 64 bits, so large sizes cannot overflow.
    return qint64(a.width()) * a.height() < qint64(b.width()) * b.height();
  });
}

int MenuImageStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                const QWidget* widget) const {
  const int base = QProxyStyle::pixelMetric(metric, option, widget);
  const auto* menu = qobject_cast<const QMenu*>(widget);
  if (metric != PM_SmallIconSize || sizingItem_ || !menu) return base;
  // The cache belongs to menu_ alone; another menu has no filter here to clear it, so it is
  // measured each time.
  if (menu != menu_.data()) return std::max(base, widestPicture(*menu));
  if (!widestPicture_) widestPicture_ = widestPicture(*menu);
  return std::max(base, *widestPicture_);
}

int MenuImageStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const {
  if (hint == SH_Menu_Scrollable) return 1;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QSize MenuImageStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                       const QSize& size, const QWidget* widget) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (type != CT_MenuItem || !item || item->icon.isNull() || !qobject_cast<const QMenu*>(widget))
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  // The menu made the contents as tall as the icon column is wide; a row needs only the
  // height of its text or of its picture.
  QSize contents = size;
  // With text 17 high, a picture 28 by 18 gives a row content of 18, not 28.
  const int picture = std::min(pictureSize(item->icon).height(), kMaxPictureWidth);
  contents.setHeight(std::max(item->fontMetrics.height(), picture));
  // Makes pixelMetric answer with the base value during this call; otherwise the widened column
  // would raise the row again. It must be cleared before returning, or the column would lose its
  // width.
  sizingItem_ = true;
  const QSize result = QProxyStyle::sizeFromContents(type, option, contents, widget);
  sizingItem_ = false;
  return result;
}
