#pragma once

#include <QKeySequence>
#include <QMenu>
#include <QString>

class QAction;
class QStyleOptionMenuItem;

// A menu whose items show their shortcuts in this system's shortcut text (ShortcutText's
// display text: the user's words or glyphs). Qt itself would draw its native text, which
// puts the Super key first and calls it "Meta". An item keeps its key sequence as its
// shortcut (the open menu answers it); only the drawn text changes.
class ShortcutMenu : public QMenu {
  Q_OBJECT

 public:
  using QMenu::QMenu;

  // Gives the item its shortcut and the text drawn for it; an empty sequence clears both.
  static void setShortcut(QAction* item, const QKeySequence& shortcut, const QString& text);
  // The text drawn for the item's shortcut; empty when it has no text of its own.
  static QString shortcutText(const QAction* item);

  // What the style draws for an item: Qt's own option with the shortcut column replaced.
  void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};
