/*
 * Fits names into a pixel width: tabs become spaces, the text is cut by the font's metrics, and
 * '&' is doubled last, so that the doubling neither counts as width nor gets cut apart.
 */
#include "app/MenuTitle.h"

#include <QAction>
#include <algorithm>

namespace {

const QString kRangeSeparator = QStringLiteral(" \u2013 ");

// '&' doubled, so that the menu shows it instead of underlining the next letter.
QString escaped(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

QString shown(QString text) { return text.replace(QLatin1Char('\t'), QLatin1Char(' ')); }

}  // namespace

// Integer arithmetic: 1920 gives 768; a screen width of zero still gives 1.
int MenuTitle::widthFor(int screenWidth) { return std::max(1, screenWidth * 2 / 5); }

QString MenuTitle::elided(const QString& text, int width) const {
  return metrics_.elidedText(shown(text), Qt::ElideMiddle, std::max(1, width));
}

void MenuTitle::set(QAction* item, const QString& name) const {
  if (!item) return;
  const QString title = elided(name, width_);
  item->setText(escaped(title));
  item->setToolTip(title == shown(name) ? QString() : name);
}

void MenuTitle::setRange(QAction* item, const QString& first, const QString& last) const {
  if (!item) return;
  // The separator's width comes off first: 768 with a separator of 18 leaves 375 per name.
  // `elided` raises a half below 1 to 1.
  const int half = (width_ - metrics_.horizontalAdvance(kRangeSeparator)) / 2;
  const QString a = elided(first, half), b = elided(last, half);
  item->setText(escaped(a + kRangeSeparator + b));
  item->setToolTip(a == shown(first) && b == shown(last) ? QString()
                                                         : first + kRangeSeparator + last);
}
