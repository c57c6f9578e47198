#include "system/Image.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <functional>

#include "support/PictureSearch.h"
#include "system/ImageUtils.h"
#include "system/MenuImageStyle.h"

namespace {

// A drawn picture that shows its orientation and its resolution: white, a 1-point black
// frame inside its edges, and a black bar half a point tall one point below the top.
Image framed(QSizeF size, bool flipped = true) {
  return Image::imageWithSize(size, flipped, [flipped](QPainter& painter, const QRectF& rect) {
    painter.fillRect(rect, Qt::white);
    QPainterPath frame;
    frame.addRect(rect);
    frame.addRect(rect.adjusted(1, 1, -1, -1));
    painter.fillPath(frame, Qt::black);
    const double top = flipped ? 1 : rect.height() - 1.5;
    painter.fillRect(QRectF(2, top, rect.width() - 4, 0.5), Qt::black);
  });
}

QRgb at(const QImage& image, int x, int y) {
  return image.convertToFormat(QImage::Format_ARGB32).pixel(x, y);
}

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);

TEST(Image, DrawnImagesAreDrawnAtTheScaleAskedForAndUpright) {
  for (const bool flipped : {true, false}) {
    SCOPED_TRACE(flipped ? "flipped" : "unflipped");
    const Image image = framed(QSizeF(28, 16), flipped);
    const QImage one = image.render(1);
    const QImage two = image.render(2);
    EXPECT_EQ(one.size(), QSize(28, 16));
    EXPECT_EQ(two.size(), QSize(56, 32));
    EXPECT_EQ(two.devicePixelRatio(), 2);
    // The half-point bar below the frame's top edge: one full pixel row at 2×, a blend at 1×.
    EXPECT_EQ(at(two, 10, 2), kBlack);
    EXPECT_EQ(at(two, 10, 3), kWhite);
    EXPECT_NE(at(one, 10, 1), kBlack);
    EXPECT_NE(at(one, 10, 1), kWhite);
    // The frame is 2 pixels at 2×.
    EXPECT_EQ(at(two, 1, 10), kBlack);
    EXPECT_EQ(at(two, 2, 10), kWhite);
  }
  // A bitmap keeps its pixels and is scaled to its size in points.
  QImage pixels(4, 4, QImage::Format_ARGB32);
  pixels.fill(Qt::red);
  Image bitmap(pixels);
  EXPECT_EQ(bitmap.size(), QSizeF(4, 4));
  bitmap.setSize(QSizeF(8, 8));
  EXPECT_EQ(bitmap.render(2).size(), QSize(16, 16));
  EXPECT_EQ(at(bitmap.render(2), 8, 8), qRgb(255, 0, 0));
  EXPECT_TRUE(Image(QImage()).isNull());
  EXPECT_TRUE(Image().render(2).isNull());
  EXPECT_TRUE(Image().icon().isNull());
}

TEST(Image, IconPixmapsAreDrawnAtTheirDevicePixelRatio) {
  const QIcon icon = framed(QSizeF(28, 16)).icon();
  EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(28, 16)});
  // The size asked for, with the picture at its left edge, centred vertically.
  const QPixmap two = icon.pixmap(QSize(28, 28), 2.0);
  EXPECT_EQ(two.devicePixelRatio(), 2);
  ASSERT_EQ(two.size(), QSize(56, 56));
  const QImage pixels = two.toImage();
  const std::optional<QPoint> found = findPicture(pixels, framed(QSizeF(28, 16)).render(2));
  EXPECT_EQ(found, QPoint(0, 12));
  EXPECT_EQ(qAlpha(at(pixels, 10, 11)), 0);
  // Too small a square: shrunk to fit, proportions kept.
  const QImage small = icon.pixmap(QSize(14, 14), 1.0).toImage();
  EXPECT_EQ(small.size(), QSize(14, 14));
  EXPECT_EQ(qAlpha(at(small, 7, 2)), 0);
  EXPECT_EQ(qAlpha(at(small, 7, 3)), 255);
  EXPECT_EQ(qAlpha(at(small, 7, 10)), 255);
  EXPECT_EQ(qAlpha(at(small, 7, 11)), 0);
}

// The menu paints at its screen's device pixel ratio: 1 here, 2 in the run of these tests
// with QT_SCALE_FACTOR=2 (the ctest case pictures_at_2x).
TEST(Image, AMenuShowsItsPicturesAtTheirOwnSizeAndItsPixelRatio) {
  QMenu menu;
  MenuImageStyle::applyTo(&menu);
  const Image thumbnail = framed(QSizeF(28, 16));
  const Image wide = framed(QSizeF(48, 21));
  QAction* plain = menu.addAction(QStringLiteral("Plain"));
  menu.addAction(thumbnail.icon(), QStringLiteral("Thumbnail"));
  QAction* wideItem = menu.addAction(wide.icon(), QStringLiteral("Wide"));
  menu.adjustSize();
  // A row is only as tall as its text or its picture asks.
  EXPECT_LE(menu.actionGeometry(wideItem).height(), 21 + 8);
  EXPECT_EQ(menu.actionGeometry(wideItem).height(), menu.actionGeometry(plain).height());

  const qreal scale = menu.devicePixelRatioF();
  const QImage painted = menu.grab().toImage();
  ASSERT_EQ(painted.devicePixelRatio(), scale);
  const std::optional<QPoint> small = findPicture(painted, thumbnail.render(scale));
  const std::optional<QPoint> large = findPicture(painted, wide.render(scale));
  ASSERT_TRUE(small && large) << "at " << scale << "x";
  // One column, the pictures lined up on its left edge, the wide one below.
  EXPECT_EQ(small->x(), large->x());
  EXPECT_GT(large->y(), small->y());
}

// The icon column is as wide as the widest picture the menu holds at the moment it asks,
// after items come, change their picture or become separators, and go.
TEST(Image, AMenusIconColumnFollowsItsItems) {
  QMenu menu;
  MenuImageStyle::applyTo(&menu);
  const auto column = [&menu] {
    return menu.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &menu);
  };
  const int plain = column();
  QAction* thumbnail = menu.addAction(framed(QSizeF(28, 16)).icon(), QStringLiteral("Thumbnail"));
  QAction* wide = nullptr;
  const struct {
    const char* step;
    std::function<void()> change;
    int width;
  } steps[] = {
      {"a thumbnail", [] {}, 28},
      {"a wide one added",
       [&] { wide = menu.addAction(framed(QSizeF(48, 21)).icon(), QStringLiteral("Wide")); }, 48},
      {"one too wide for the column", [&] { wide->setIcon(framed(QSizeF(90, 20)).icon()); },
       MenuImageStyle::kMaxPictureWidth},
      {"the wide one made a separator", [&] { wide->setSeparator(true); }, 28},
      {"it is a picture again", [&] { wide->setSeparator(false); },
       MenuImageStyle::kMaxPictureWidth},
      {"the wide one removed", [&] { menu.removeAction(wide); }, 28},
      {"the thumbnail's picture taken away", [&] { thumbnail->setIcon(QIcon()); }, plain},
  };
  for (const auto& step : steps) {
    step.change();
    EXPECT_EQ(column(), std::max(plain, step.width)) << step.step;
  }
  // A menu that did not get the style through applyTo is measured each time.
  QMenu other;
  other.setStyle(menu.style());
  other.addAction(framed(QSizeF(48, 21)).icon(), QStringLiteral("Wide"));
  EXPECT_EQ(menu.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &other), 48);
  other.addAction(framed(QSizeF(60, 21)).icon(), QStringLiteral("Wider"));
  EXPECT_EQ(menu.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &other), 60);
  other.setStyle(nullptr);
}

TEST(Image, AMenuTallerThanItsScreenScrollsInOneColumn) {
  QMenu menu;
  MenuImageStyle::applyTo(&menu);
  for (int i = 0; i < 1000; ++i)
    menu.addAction(framed(QSizeF(28, 16)).icon(), QStringLiteral("State %1").arg(i));
  const QRect screen = menu.screen()->availableGeometry();
  menu.popup(screen.topLeft());
  // Side-by-side columns would reach past the screen's edge, most items out of reach.
  EXPECT_LE(menu.width(), screen.width() / 2);
  EXPECT_LE(menu.height(), screen.height());
  menu.hide();
}

TEST(ImageUtils, EncodingKeepsTheSizeInPoints) {
  QImage pixels(32, 32, QImage::Format_ARGB32);
  pixels.fill(Qt::blue);
  Image bitmap(pixels);
  bitmap.setSize(QSizeF(16, 16));
  const Image back = ImageUtils::imageWithData(ImageUtils::PNGRepresentationWithOptions(bitmap));
  EXPECT_EQ(back.size(), QSizeF(16, 16));
  EXPECT_EQ(back.bitmap().size(), QSize(32, 32));
  EXPECT_EQ(at(back.bitmap(), 5, 5), qRgb(0, 0, 255));

  // A drawn image is encoded at one pixel per point.
  const Image drawn =
      ImageUtils::imageWithData(ImageUtils::PNGRepresentationWithOptions(framed(QSizeF(28, 16))));
  EXPECT_EQ(drawn.size(), QSizeF(28, 16));
  EXPECT_EQ(drawn.bitmap().size(), QSize(28, 16));

  const QByteArray fine = ImageUtils::JPEGRepresentationWithOptions(
      framed(QSizeF(28, 16)), {{ImageUtils::kCompressionFactor, 1.0}});
  const QByteArray coarse = ImageUtils::JPEGRepresentationWithOptions(
      framed(QSizeF(28, 16)), {{ImageUtils::kCompressionFactor, 0.1}});
  EXPECT_TRUE(fine.startsWith("\xff\xd8"));
  EXPECT_LT(coarse.size(), fine.size());
  EXPECT_EQ(ImageUtils::imageWithData(fine).size(), QSizeF(28, 16));

  EXPECT_TRUE(ImageUtils::imageWithData("not an image").isNull());
  EXPECT_TRUE(ImageUtils::imageWithData({}).isNull());
  EXPECT_TRUE(ImageUtils::PNGRepresentationWithOptions(Image()).isEmpty());
}

}  // namespace
