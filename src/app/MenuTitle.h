#pragma once

#include <QFontMetrics>
#include <QString>

class QAction;

// The titles of the status menu's items. A name is shown as it is ('&' marks no mnemonic, a
// tab starts no shortcut column) and, when wider than the menu allows, cut in the middle; the
// full name is then the item's tool tip. An item whose title is whole has no tool tip.
class MenuTitle {
 public:
  // How wide a title may be on a screen `screenWidth` pixels wide: 40 % of it.
  static int widthFor(int screenWidth);

  MenuTitle(const QFontMetrics& metrics, int width) : metrics_(metrics), width_(width) {}

  // The title of `name`, cut to the width.
  void set(QAction* item, const QString& name) const;
  // The title of a group of entries: the names of its first and last, each cut to half the
  // width.
  void setRange(QAction* item, const QString& first, const QString& last) const;

 private:
  // The text as shown (tabs as spaces), cut in the middle to `width`.
  QString elided(const QString& text, int width) const;

  QFontMetrics metrics_;
  int width_;
};
