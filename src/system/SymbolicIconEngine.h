#pragma once

#include <QIcon>
#include <QIconEngine>

// A symbolic icon of the icon theme, for a tray: a one-colour shape that the host recolours
// for its panel. Hosts that load icons by name (status-notifier hosts) get the theme's name
// and draw it in the panel's colours themselves; hosts that show the pixels they are given
// (an XEmbed tray) get the shape dark over a light halo, which reads on light and dark
// panels alike. Where the theme has no icon of that name, the icon has no name and is the
// fallback.
class SymbolicIconEngine : public QIconEngine {
 public:
  SymbolicIconEngine(const QString& name, QIcon fallback);

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
  QString iconName() override;
  QString key() const override;
  QIconEngine* clone() const override;
  bool isNull() override;
  void virtual_hook(int id, void* data) override;

 private:
  SymbolicIconEngine(QString name, QIcon themed, QIcon fallback);
  QPixmap haloed(const QSize& pixels, qreal scale, QIcon::Mode mode) const;

  QString name_;  // empty when the theme has no such icon
  QIcon themed_;  // the theme's icon, null when it has none
  QIcon fallback_;
};
