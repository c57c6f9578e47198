#pragma once

#include <QPointer>
#include <QProxyStyle>
#include <optional>

class QIcon;
class QMenu;

// The style of a menu whose items show pictures of their own size, as the window states'
// thumbnails (28 points wide) and the icon-and-thumbnail pictures (48): the icon column is
// as wide as the widest picture in the menu, and each row only as tall as its text or its
// picture asks. Everything else is the application's style.
class MenuImageStyle : public QProxyStyle {
 public:
  // The widest picture that widens the column; wider ones are shrunk to it.
  static constexpr int kMaxPictureWidth = 64;

  // Over a new instance of the application's style.
  MenuImageStyle();

  // Gives the menu a style of its own, which the menu owns and which follows its items.
  static void applyTo(QMenu* menu);

  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  // A menu taller than its screen scrolls in one column: the toolkit would otherwise lay it
  // out in columns side by side, past the screen's edge, out of reach.
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;

  // A picture's own size in points: the smallest size its icon offers; empty for none.
  static QSize pictureSize(const QIcon& icon);

 protected:
  // Forgets the widest picture of its menu when an item comes, goes or changes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The widest picture among the menu's items, up to kMaxPictureWidth.
  static int widestPicture(const QMenu& menu);

  // The menu of applyTo, and its widest picture while its items stay as they are: the
  // toolkit asks for the icon column's width for every item it sizes and paints.
  QPointer<QMenu> menu_;
  mutable std::optional<int> widestPicture_;
  // Set while the base style sizes an item, which then sees its own small icon size.
  mutable bool sizingItem_ = false;
};
