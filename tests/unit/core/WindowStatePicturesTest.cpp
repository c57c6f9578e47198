#include <gtest/gtest.h>

#include <QColor>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/PanewardUtils.h"
#include "core/WindowState.h"
#include "platform/sim/SimDesktop.h"

namespace {

using platform::sim::SimDesktop;

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWindow = qRgb(195, 207, 214);  // 0.766, 0.811, 0.84

// A color channel within a tolerance for antialiasing.
bool near(QRgb a, QRgb b, int tolerance = 3) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

QRgb mix(QRgb under, QRgb over, double coverage) {
  const auto channel = [coverage](int a, int b) {
    return static_cast<int>(std::lround(a + (b - a) * coverage));
  };
  return qRgb(channel(qRed(under), qRed(over)), channel(qGreen(under), qGreen(over)),
              channel(qBlue(under), qBlue(over)));
}

// The part of the pixel square [x0, x1) × [y0, y1) (in points) that `box` covers.
double coverage(const QRectF& box, double x0, double y0, double x1, double y1) {
  const double w = std::max(0.0, std::min(x1, box.right()) - std::max(x0, box.left()));
  const double h = std::max(0.0, std::min(y1, box.bottom()) - std::max(y0, box.top()));
  return w * h / ((x1 - x0) * (y1 - y0));
}

// Compares a thumbnail drawn at `scale` with what it must show: a 1-point black outline
// inside the edges, the window box (blended where it covers part of a pixel), white
// elsewhere. Returns the first differing pixel as text, or nothing.
std::string thumbnailMismatch(const Image& image, qreal scale, const QRectF& box) {
  const QImage pixels = image.render(scale).convertToFormat(QImage::Format_ARGB32);
  const QSize expectedSize(qRound(image.width() * scale), qRound(image.height() * scale));
  if (pixels.size() != expectedSize) return "wrong pixel size";
  for (int py = 0; py < pixels.height(); ++py) {
    for (int px = 0; px < pixels.width(); ++px) {
      const double x0 = px / scale, y0 = py / scale, x1 = (px + 1) / scale, y1 = (py + 1) / scale;
      const bool outline = x0 < 1 || y0 < 1 || x1 > image.width() - 1 || y1 > image.height() - 1;
      const QRgb expected = outline ? kBlack : mix(kWhite, kWindow, coverage(box, x0, y0, x1, y1));
      const QRgb actual = pixels.pixel(px, py);
      if (!near(actual, expected)) {
        return QStringLiteral("pixel (%1, %2) is %3, not %4")
            .arg(px)
            .arg(py)
            .arg(QColor(actual).name(), QColor(expected).name())
            .toStdString();
      }
    }
  }
  return {};
}

std::shared_ptr<WindowState> customState(const Rect& window, const Rect& display) {
  auto state = WindowState::windowStateIsDefault(false, false);
  state->setOriginalWindowRect(window);
  state->setOriginalQuartzDisplayBounds(display);
  return state;
}

std::shared_ptr<WindowState> defaultState(double scale) {
  auto state = WindowState::windowStateIsDefault(true, true);
  state->setWindowScale(Size{scale, scale});
  return state;
}

struct CustomCase {
  const char* name;
  Rect window;
  Rect display;
  double height;
  QRectF box;
};

TEST(WindowStatePictures, CustomThumbnailsMapTheWindowOntoTheDisplay) {
  const Rect hd(0, 0, 1920, 1080);
  const CustomCase cases[] = {
      {"right half", Rect(960, 0, 960, 1080), hd, 16, QRectF(14, 1, 13, 14)},
      {"right half of a second display", Rect(2880, 0, 960, 1080), Rect(1920, 0, 1920, 1080), 16,
       QRectF(14, 1, 13, 14)},
      {"display less its panel", Rect(0, 23, 1920, 1057), hd, 16, QRectF(0, 0, 28, 16)},
      {"whole display", hd, hd, 16, QRectF(0, 0, 28, 16)},
      {"40 points short", Rect(0, 40, 1920, 1040), hd, 16,
       QRectF(1, 1 + 40.0 * 14 / 1080, 26, 1040.0 * 14 / 1080)},
      {"reaching beyond", Rect(1440, 540, 960, 1080), hd, 16, QRectF(20.5, 8, 13, 14)},
      {"16:10", Rect(0, 0, 720, 450), Rect(0, 0, 1440, 900), 18, QRectF(1, 1, 13, 8)},
      {"4:3", Rect(0, 0, 512, 384), Rect(0, 0, 1024, 768), 21, QRectF(1, 1, 13, 9.5)},
      {"5:4", Rect(0, 0, 640, 512), Rect(0, 0, 1280, 1024), 23, QRectF(1, 1, 13, 10.5)},
      // 28 × 1000.0000062 / 1750 is 16.0000000992, and 16 in single precision.
      {"height in single precision", Rect(0, 0, 875, 500.0000031), Rect(0, 0, 1750, 1000.0000062),
       16, QRectF(1, 1, 13, 7)},
      // No display: the empty 28 × 16 display.
      {"no display", Rect(10, 10, 500, 400), Rect(), 16, QRectF()},
      {"damaged display bounds", Rect(10, 10, 500, 400), Rect(0, 0, -1920, 1080), 16, QRectF()},
      {"display of one point", Rect(0, 0, 1, 1), Rect(0, 0, 1e-300, 1e300), 16, QRectF()},
  };
  for (const CustomCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = customState(c.window, c.display)->windowStateImageForCustomState();
    ASSERT_TRUE(image.isDrawn());
    ASSERT_EQ(image.size(), QSizeF(28, c.height));
    for (const qreal scale : {1.0, 2.0}) {
      SCOPED_TRACE(scale);
      EXPECT_EQ(thumbnailMismatch(image, scale, c.box), "");
    }
  }
}

TEST(WindowStatePictures, DefaultThumbnailsShowTheScaleEachTimeTheyAreDrawn) {
  const std::pair<double, QRectF> cases[] = {
      {1.0, QRectF(0, 0, 28, 16)},
      {0.9, QRectF(1.5, 1, 25, 14)},
      {0.8, QRectF(3, 2, 22, 12)},
      {0.65, QRectF(5, 3, 18, 10)},
  };
  for (const auto& [scale, box] : cases) {
    SCOPED_TRACE(scale);
    const auto state = defaultState(scale);  // the picture holds it weakly
    const Image image = state->windowStateImageForDefaultState();
    ASSERT_EQ(image.size(), QSizeF(28, 16));
    for (const qreal pixelsPerPoint : {1.0, 2.0}) {
      SCOPED_TRACE(pixelsPerPoint);
      EXPECT_EQ(thumbnailMismatch(image, pixelsPerPoint, box), "");
    }
  }
  // The product is rounded to single precision before the floor: 0.53571428 × 28 is
  // 14.99999984 in double precision and 15 in single.
  auto state = defaultState(1);
  state->setWindowScale(Size{0.53571428, 0.5});
  const Image image = state->windowStateImageForDefaultState();
  EXPECT_EQ(thumbnailMismatch(image, 2, QRectF(6.5, 4, 15, 8)), "");
  // The picture holds the state weakly and reads its scale at each drawing.
  state->setWindowScale(Size{0.8, 0.8});
  EXPECT_EQ(thumbnailMismatch(image, 2, QRectF(3, 2, 22, 12)), "");
  state.reset();
  EXPECT_EQ(thumbnailMismatch(image, 2, QRectF()), "");
}

TEST(WindowStatePictures, TheThumbnailIsKeptUntilEmptied) {
  auto custom = customState(Rect(960, 0, 960, 1080), Rect(0, 0, 1920, 1080));
  const Image first = custom->windowStateImage();
  EXPECT_EQ(custom->windowStateImage().cacheKey(), first.cacheKey());
  // A custom thumbnail's box is fixed when it is made.
  custom->setOriginalWindowRect(Rect(0, 0, 960, 1080));
  EXPECT_EQ(thumbnailMismatch(custom->windowStateImage(), 1, QRectF(14, 1, 13, 14)), "");
  custom->setWindowStateImage(Image());
  EXPECT_EQ(thumbnailMismatch(custom->windowStateImage(), 1, QRectF(1, 1, 13, 14)), "");
  EXPECT_NE(custom->windowStateImage().cacheKey(), first.cacheKey());

  // A default state's thumbnail is the default kind, whatever its frame says.
  auto full = defaultState(1.0);
  full->setOriginalQuartzDisplayBounds(Rect(0, 0, 1024, 768));
  EXPECT_EQ(full->windowStateImage().size(), QSizeF(28, 16));
}

class AppIconPictures : public ::testing::Test {
 protected:
  static constexpr const char* kEditor = "org.example.Editor";
  static constexpr const char* kLocation = "/usr/share/applications/editor.desktop";

  // A 64 × 64 icon, red with a blue band along its top, as the workspace gives it.
  static QImage icon() {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QPainter(&image).fillRect(0, 0, 64, 8, Qt::blue);
    return image;
  }
  void install() {
    desk.simWorkspace().setInstalled(kEditor, kLocation);
    desk.simWorkspace().setIcon(kLocation, icon());
  }
  std::shared_ptr<WindowState> editorState() {
    auto state = customState(Rect(960, 0, 960, 1080), Rect(0, 0, 1920, 1080));
    state->setAppBundleId(kEditor);
    return state;
  }

  SimDesktop desk;
};

TEST_F(AppIconPictures, TheIconIsSixteenPointsAndAMissingOneIsAskedForAgain) {
  auto state = editorState();
  EXPECT_TRUE(state->appIconImage().isNull());
  install();
  const Image found = state->appIconImage();
  ASSERT_FALSE(found.isNull());
  EXPECT_EQ(found.size(), QSizeF(16, 16));
  // Drawn from the workspace's pixels: at 2× it is 32 pixels, blue along its top.
  const QImage pixels = found.render(2);
  EXPECT_EQ(pixels.size(), QSize(32, 32));
  EXPECT_EQ(pixels.pixel(16, 1), qRgb(0, 0, 255));
  EXPECT_EQ(pixels.pixel(16, 31), qRgb(255, 0, 0));
  // Kept: another icon for the location does not reach the state.
  desk.simWorkspace().setIcon(kLocation, QImage());
  EXPECT_EQ(state->appIconImage().cacheKey(), found.cacheKey());

  auto global = customState(Rect(0, 0, 10, 10), Rect(0, 0, 1920, 1080));
  EXPECT_TRUE(global->appIconImage().isNull());
}

TEST_F(AppIconPictures, TheCombinedPictureIsKeptWhateverItIs) {
  auto withIcon = editorState();
  install();
  const Image combined = withIcon->appIconAndWindowStateImage();
  EXPECT_EQ(combined.size(), QSizeF(48, 16));
  EXPECT_EQ(withIcon->appIconAndWindowStateImage().cacheKey(), combined.cacheKey());

  // Without an icon it is the bare thumbnail, and it stays so once the icon appears.
  auto other = editorState();
  other->setAppBundleId("org.example.Missing");
  const Image bare = other->appIconAndWindowStateImage();
  EXPECT_EQ(bare.cacheKey(), other->windowStateImage().cacheKey());
  desk.simWorkspace().setInstalled("org.example.Missing", kLocation);
  EXPECT_FALSE(other->appIconImage().isNull());
  EXPECT_EQ(other->appIconAndWindowStateImage().cacheKey(), bare.cacheKey());
  // Emptied, it is made again, now with the icon.
  other->setAppIconAndWindowStateImage(Image());
  EXPECT_EQ(other->appIconAndWindowStateImage().size(), QSizeF(48, 16));
}

}  // namespace
