/*
 * Checks how PanewardUtils joins a thumbnail with an application icon, and how it stores such
 * icons on disk by bundle identifier. The joining tests draw small images in flat colours and
 * compare the result pixel by pixel, or by cache key where an input should come back untouched.
 * The storage tests run on a simulated desktop: they save through PanewardUtils, list the files
 * found under the desktop's root, and read the images back.
 */
#include "core/PanewardUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPainter>

#include "platform/sim/SimDesktop.h"
#include "support/FullDisk.h"

namespace {

using platform::sim::SimDesktop;

const QRgb kGreen = qRgb(0, 160, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kRed = qRgb(255, 0, 0);

// A drawn 28 × 21 thumbnail stand-in: blue, with a green band along its top 5 points.
Image thumbnail() {
  return Image::imageWithSize(QSizeF(28, 21), true, [](QPainter& painter, const QRectF& rect) {
    painter.fillRect(rect, QColor(kBlue));
    painter.fillRect(QRectF(0, 0, 28, 5), QColor(kGreen));
  });
}

// A 16 × 16-point icon of 32 × 32 pixels: red, with a yellow band along its top 2 points.
Image icon(QRgb color = kRed) {
  QImage pixels(32, 32, QImage::Format_ARGB32);
  pixels.fill(color);
  // The unnamed painter is destroyed at the end of this statement, so painting has finished before
  // the image is changed or copied. The ratio is still 1 here, so the coordinates are pixels: 4
  // rows become 2 points once the ratio is 2.
  QPainter(&pixels).fillRect(0, 0, 32, 4, QColor(kYellow));
  pixels.setDevicePixelRatio(2);
  return Image(pixels);
}

TEST(PanewardUtils, TheIconSitsBottomLeftAndTheThumbnailOnTheRight) {
  const Image combined = PanewardUtils::compositeImageWithAppIconImage(thumbnail(), icon());
  // The width is 16 for the icon, 4 for the gap and 28 for the thumbnail; the height is that of
  // the taller thumbnail.
  ASSERT_EQ(combined.size(), QSizeF(48, 21));
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const QImage pixels = combined.render(scale).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(pixels.size(), QSize(48, 21) * scale);
    int wrong = 0;
    for (int py = 0; py < pixels.height(); ++py) {
      for (int px = 0; px < pixels.width(); ++px) {
        // Sampling at pixel centres keeps every sample off the edges: at scale 2, column 39 gives
        // 19.75, still in the gap, and column 40 gives 20.25, in the thumbnail.
        const double x = (px + 0.5) / scale, y = (py + 0.5) / scale;
        QRgb expected = qRgba(0, 0, 0, 0);  // the gap, and above the icon
        if (x >= 20) {
          expected = y < 5 ? kGreen : kBlue;
        } else if (x < 16 && y >= 5) {
          // The 16-point icon rests on the bottom of 21 points, so it starts at y = 5 and its
          // 2-point yellow band ends at 7.
          expected = y < 7 ? kYellow : kRed;
        }
        if (pixels.pixel(px, py) != expected) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(PanewardUtils, WithoutAWidthThereIsNothingToJoin) {
  const Image image = thumbnail();
  const Image narrow = Image::imageWithSize(QSizeF(0, 16), true, [](QPainter&, const QRectF&) {});
  // Equal cache keys mean the thumbnail itself comes back, not a redrawn copy with the same look.
  EXPECT_EQ(PanewardUtils::compositeImageWithAppIconImage(image, Image()).cacheKey(),
            image.cacheKey());
  EXPECT_EQ(PanewardUtils::compositeImageWithAppIconImage(image, narrow).cacheKey(),
            image.cacheKey());
  EXPECT_TRUE(PanewardUtils::compositeImageWithAppIconImage(Image(), icon()).isNull());
}

class AppImageStore : public ::testing::Test {
 protected:
  QString storeDir() const { return desk.root() + "/data/Paneward/AppImages"; }
  // Every file under the desktop's folders, relative to the store.
  QStringList files() const {
    QStringList found;
    QDirIterator it(desk.root(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(storeDir()).relativeFilePath(it.next());
    found.sort();
    return found;
  }
  static QRgb middle(const Image& image) {
    const QImage pixels = image.render(2);
    // For a 16-point icon this is pixel (16, 16) of 32 × 32, well below the yellow band, so it
    // tells the fill colour.
    return pixels.pixel(pixels.width() / 2, pixels.height() / 2);
  }

  SimDesktop desk;
};

TEST_F(AppImageStore, AStoredImageIsNeverReplaced) {
  EXPECT_TRUE(PanewardUtils::appImageForBundleId("org.example.Editor").isNull());
  EXPECT_TRUE(
      PanewardUtils::compositeImageWithAppImage(thumbnail(), "org.example.Editor").isNull());

  PanewardUtils::saveAppImage(icon(kRed), "org.example.Editor");
  PanewardUtils::saveAppImage(icon(kBlue), "org.example.Editor");
  EXPECT_EQ(files(), QStringList{"org.example.Editor"});
  QFile file(storeDir() + "/org.example.Editor");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().startsWith("\x89PNG\r\n\x1a\n"));

  const Image stored = PanewardUtils::appImageForBundleId("org.example.Editor");
  EXPECT_EQ(middle(stored), kRed);
  // The size in points comes back with the pixels.
  EXPECT_EQ(stored.size(), QSizeF(16, 16));
  EXPECT_EQ(stored.bitmap().size(), QSize(32, 32));
  EXPECT_EQ(PanewardUtils::compositeImageWithAppImage(thumbnail(), "org.example.Editor").size(),
            QSizeF(48, 21));
}

TEST_F(AppImageStore, WhatCannotBeReadOrWrittenIsNone) {
  ASSERT_TRUE(QDir().mkpath(storeDir()));
  QFile text(storeDir() + "/org.example.Text");
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not an image");
  text.close();
  EXPECT_TRUE(PanewardUtils::appImageForBundleId("org.example.Text").isNull());
  EXPECT_TRUE(PanewardUtils::appImageForBundleId("org.example.Missing").isNull());
  // A full disk leaves no file behind, not even a part of one.
  {
    FullDisk full;
    PanewardUtils::saveAppImage(icon(), "org.example.Editor");
  }
  EXPECT_EQ(files(), QStringList{"org.example.Text"});
  // No support folder: nothing is stored, nothing is found.
  desk.simFolders().setFailure("no home");
  PanewardUtils::saveAppImage(icon(), "org.example.Editor");
  EXPECT_TRUE(PanewardUtils::appImageForBundleId("org.example.Text").isNull());
  EXPECT_EQ(files(), QStringList{"org.example.Text"});
}

TEST_F(AppImageStore, AHostileIdentifierStaysInsideTheStore) {
  // The NUL case needs its explicit length of 3, or the string would end after "x". The last one,
  // at 300 characters, exceeds the 255-byte limit on a file name in common file systems.
  const QString hostile[] = {"../../escape",
                             "a/b",
                             "..",
                             ".",
                             "",
                             QString::fromUtf8("x\0y", 3),
                             "/tmp/absolute",
                             QString(300, QLatin1Char('n'))};
  for (const QString& id : hostile) PanewardUtils::saveAppImage(icon(), id);
  const QStringList stored = files();
  // One file for each identifier: since a stored image is never replaced, two identifiers sharing
  // a name would lower the count, as would a file written outside the desktop's root.
  EXPECT_EQ(stored.size(), static_cast<qsizetype>(std::size(hostile)));
  for (const QString& name : stored) {
    EXPECT_FALSE(name.contains('/')) << name.toStdString();
    EXPECT_NE(name, "..");
    EXPECT_NE(name, ".");
  }
  for (const QString& id : hostile) {
    EXPECT_FALSE(PanewardUtils::appImageForBundleId(id).isNull()) << id.toStdString();
  }
}

}  // namespace
