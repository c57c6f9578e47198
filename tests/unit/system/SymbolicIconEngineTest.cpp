#include "system/SymbolicIconEngine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

// A theme of one icon, "test-symbolic", at 16 and 32 pixels: a black square of 6 / 16 of
// the side in the middle, transparent around it (PNG: the tests' toolkit has no SVG icon
// engine).
class SymbolicIconEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    savedPaths = QIcon::themeSearchPaths();
    savedTheme = QIcon::themeName();
    const QString theme = dir.filePath(QStringLiteral("tray-test"));
    ASSERT_TRUE(QDir().mkpath(theme));
    QFile index(theme + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(
        "[Icon Theme]\nName=tray-test\nDirectories=16x16/apps,32x32/apps\n\n"
        "[16x16/apps]\nSize=16\nType=Fixed\n\n[32x32/apps]\nSize=32\nType=Fixed\n");
    index.close();
    for (const int side : {16, 32}) {
      const QString folder = theme + QStringLiteral("/%1x%1/apps").arg(side);
      ASSERT_TRUE(QDir().mkpath(folder));
      const int unit = side / 16;
      QImage shape(side, side, QImage::Format_ARGB32);
      shape.fill(Qt::transparent);
      for (int y = 5 * unit; y < 11 * unit; ++y)
        for (int x = 5 * unit; x < 11 * unit; ++x) shape.setPixel(x, y, qRgb(0, 0, 0));
      ASSERT_TRUE(shape.save(folder + QStringLiteral("/test-symbolic.png")));
    }
    QIcon::setThemeSearchPaths({dir.path()});
    QIcon::setThemeName(QStringLiteral("tray-test"));
  }
  void TearDown() override {
    QIcon::setThemeSearchPaths(savedPaths);
    QIcon::setThemeName(savedTheme);
  }

  static QIcon fallback() {
    QIcon icon;
    for (const int side : {16, 32}) {
      QPixmap red(side, side);
      red.fill(Qt::red);
      icon.addPixmap(red);
    }
    return icon;
  }
  static QRgb at(const QPixmap& pixmap, int x, int y) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32).pixel(x, y);
  }

  QTemporaryDir dir;
  QStringList savedPaths;
  QString savedTheme;
};

// A host that loads icons by name gets the theme's name; one that takes pixels gets the
// shape dark, ringed by a light halo one pixel wide, and nothing beyond it.
TEST_F(SymbolicIconEngineTest, AThemeIconGoesByNameAndIsDrawnDarkOverALightHalo) {
  const QIcon icon(new SymbolicIconEngine(QStringLiteral("test-symbolic"), fallback()));
  EXPECT_EQ(icon.name(), QStringLiteral("test-symbolic"));
  for (const int side : {16, 32}) {
    SCOPED_TRACE(side);
    const QPixmap pixmap = icon.pixmap(QSize(side, side), 1.0);
    ASSERT_EQ(pixmap.size(), QSize(side, side));
    const int unit = side / 16;
    const QRgb inside = at(pixmap, 8 * unit, 8 * unit);
    EXPECT_EQ(qAlpha(inside), 255);
    EXPECT_LT(qGray(inside), 64);
    const QRgb halo = at(pixmap, 5 * unit - 1, 8 * unit);
    EXPECT_GT(qAlpha(halo), 150);
    EXPECT_GT(qGray(halo), 200);
    EXPECT_EQ(qAlpha(at(pixmap, 5 * unit - unit - 1, 8 * unit)), 0) << "the halo is too wide";
    EXPECT_EQ(qAlpha(at(pixmap, 0, 0)), 0);
  }
}

TEST_F(SymbolicIconEngineTest, WithoutTheThemeIconItHasNoNameAndIsTheFallback) {
  const QIcon icon(new SymbolicIconEngine(QStringLiteral("absent-symbolic"), fallback()));
  EXPECT_TRUE(icon.name().isEmpty());
  EXPECT_FALSE(icon.isNull());
  EXPECT_EQ(at(icon.pixmap(QSize(16, 16), 1.0), 8, 8), qRgb(255, 0, 0));
  const QPixmap twice = icon.pixmap(QSize(16, 16), 2.0);
  EXPECT_EQ(twice.size(), QSize(32, 32));
  EXPECT_EQ(at(twice, 31, 31), qRgb(255, 0, 0));
}

}  // namespace
