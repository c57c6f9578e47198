#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>

#include "ControllerDesktop.h"
#include "core/Model.h"
#include "core/WindowState.h"
#include "support/PictureSearch.h"

namespace {

using platform::StatusItemActivation;

const QString kEditorId = QStringLiteral("org.example.Editor");
const QString kWriterId = QStringLiteral("org.example.Writer");
// The link between the two steps of giving an application an icon: the workspace maps the bundle
// id to this location, and the icon is set for the location.
const QString kEditorLocation = QStringLiteral("/usr/share/applications/editor.desktop");

// The status menu's pictures on a desktop of two displays (1440 × 900 and 1920 × 1080),
// with the Editor in front. The Editor has an icon, the Writer none. The menu paints at
// its screen's device pixel ratio: 1 here, 2 in the run with QT_SCALE_FACTOR=2.
class StatusItemMenuPictures : public ::testing::Test, protected ControllerDesktop {
 protected:
  void SetUp() override {
    desk().simDisplays().attach(1, Rect(0, 0, 1440, 900));
    desk().simDisplays().attach(2, Rect(1440, 0, 1920, 1080));
    desk().simWorkspace().setInstalled(kEditorId, kEditorLocation);
    // The Writer is given neither a location nor an icon, which makes it the case without one.
    desk().simWorkspace().setIcon(kEditorLocation, editorIcon());
    ax().addWindow(kEditorPid, Rect(100, 100, 800, 600));
    ax().activate(kEditorPid, false);
    sim.launch();
    ASSERT_TRUE(menu());
    // The frame starts at y = 23 and 23 + 877 = 900, so it reaches the display's bottom edge and
    // takes half of its width.
    leftHalf =
        addState("Left half", Rect(0, 23, 720, 877), Rect(0, 0, 1440, 900), kEditorId, "Editor");
    addState("Wide top", Rect(1440, 0, 1920, 540), Rect(1440, 0, 1920, 1080), kEditorId, "Editor");
    // The lower right quarter of the second display: 2400 + 960 = 3360 = 1440 + 1920, and 540 +
    // 540 = 1080.
    writerCorner = addState("Corner", Rect(1440 + 960, 540, 960, 540), Rect(1440, 0, 1920, 1080),
                            kWriterId, "Writer");
    // No application, so this state is global.
    addState("Everywhere", Rect(360, 225, 720, 450), Rect(0, 0, 1440, 900), {}, {});
  }

  // 64 × 64 pixels: an orange rounded square with a dark band along its top.
  static QImage editorIcon() {
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the corners outside the rounded square have to be
    // cleared.
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(240, 140, 20));
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 10, 10);
    // The band makes top and bottom differ, so an icon drawn upside down would not match.
    painter.fillRect(QRectF(12, 14, 40, 8), QColor(30, 40, 90));
    return icon;
  }

  std::shared_ptr<WindowState> addState(const QString& name, const Rect& frame, const Rect& display,
                                        const QString& bundleId, const QString& appName) {
    auto state = WindowState::windowStateIsDefault(false, bundleId.isEmpty());
    state->setWindowStateName(name);
    state->setAppBundleId(bundleId.isEmpty() ? QString() : bundleId);
    state->setAppName(appName.isEmpty() ? QString() : appName);
    state->setOriginalWindowRect(frame);
    state->setOriginalQuartzDisplayBounds(display);
    EXPECT_TRUE(sim.model().addWindowState(state));
    return state;
  }

  QMenu* menu() { return desk().simStatusItem().menu(); }
  // On a context request the tray host opens the menu itself, which popup() stands in for; on a
  // left click the controller does it. A failed ASSERT leaves just this helper, and the test goes
  // on.
  void open(StatusItemActivation reason) {
    ASSERT_TRUE(desk().simStatusItem().click(reason));
    if (reason != StatusItemActivation::Trigger) menu()->popup(QPoint(0, 0));
    settle();
    ASSERT_TRUE(menu()->isVisible());
  }
  static QList<QAction*> items(const QMenu* in, const QString& text) {
    // A list, because the flat layout can show one state twice: in the top list and in the section
    // of all states.
    QList<QAction*> found;
    for (QAction* item : in->actions()) {
      if (item->text() == text) found << item;
    }
    return found;
  }
  // Whether the item's icon draws exactly this picture at 2×.
  static bool shows(const QAction* item, const Image& picture) {
    // The icon is asked for at whole logical sizes, so a fractional picture size is rounded up.
    const QSize size(qCeil(picture.width()), qCeil(picture.height()));
    // At ratio 2 a 48 × 18 picture comes back as 96 × 36 pixels, the same as render(2) gives.
    const QImage drawn = item->icon().pixmap(size, 2.0).toImage();
    // A null picture fails at once, so a missing image cannot match a missing icon. Both sides are
    // converted to one format because QImage treats images of different formats as unequal.
    return !picture.isNull() && item->icon().availableSizes() == QList<QSize>{size} &&
           drawn.convertToFormat(QImage::Format_ARGB32) ==
               picture.render(2).convertToFormat(QImage::Format_ARGB32);
  }
  // The menu as its screen shows it, also written for a person to look at.
  static QImage paint(QMenu* which, const QString& name) {
    const QImage painted = which->grab().toImage();
    const QString dir = QStringLiteral(PANEWARD_ARTEFACTS "/pictures");
    EXPECT_TRUE(QDir().mkpath(dir));
    const QString path =
        QStringLiteral("%1/%2-%3x.png").arg(dir, name).arg(painted.devicePixelRatio());
    EXPECT_TRUE(painted.save(path)) << path.toStdString();
    return painted;
  }

  std::shared_ptr<WindowState> leftHalf;
  std::shared_ptr<WindowState> writerCorner;
};

TEST_F(StatusItemMenuPictures, TheFlatLayoutShowsThumbnailsAboveAndIconsBesideThemBelow) {
  open(StatusItemActivation::Context);
  const Image composite = leftHalf->appIconAndWindowStateImage();
  ASSERT_EQ(composite.size(), QSizeF(48, 18));
  // The top list: each state's thumbnail; the all-states section: the icon and the
  // thumbnail, or the bare thumbnail where the application has no icon.
  const QList<QAction*> left = items(menu(), "Left half");
  ASSERT_EQ(left.size(), 2);
  EXPECT_TRUE(shows(left[0], leftHalf->windowStateImage()));
  EXPECT_TRUE(shows(left[1], composite));
  const QList<QAction*> corner = items(menu(), "Corner");
  ASSERT_EQ(corner.size(), 1);
  EXPECT_TRUE(shows(corner[0], writerCorner->windowStateImage()));
  const std::shared_ptr<WindowState> medium = sim.model().defaultWindowStates()->at(2);
  ASSERT_EQ(medium->windowStateName(), "Centered Medium");
  EXPECT_TRUE(shows(items(menu(), "Centered Medium").value(0), medium->windowStateImage()));

  // Painted at the screen's pixel ratio, pixel for pixel, in one column.
  const QImage painted = paint(menu(), "pictures");
  const qreal scale = painted.devicePixelRatio();
  const std::optional<QPoint> thumbnail =
      findPicture(painted, medium->windowStateImage().render(scale));
  const std::optional<QPoint> joined = findPicture(painted, composite.render(scale));
  ASSERT_TRUE(thumbnail && joined) << "at " << scale << "x";
  EXPECT_EQ(thumbnail->x(), joined->x());
}

TEST_F(StatusItemMenuPictures, TheApplicationLayoutShowsTheIconBesideTheApplication) {
  open(StatusItemActivation::Trigger);
  const QList<QAction*> editor = items(menu(), "Editor");
  ASSERT_EQ(editor.size(), 1);
  Image icon = leftHalf->appIconImage();
  ASSERT_EQ(icon.size(), QSizeF(16, 16));
  EXPECT_TRUE(shows(editor[0], icon));
  // Without an icon the application's item stays bare; no placeholder is drawn.
  EXPECT_TRUE(items(menu(), "Writer").value(0)->icon().isNull());

  QMenu* submenu = editor[0]->menu();
  ASSERT_TRUE(submenu);
  EXPECT_TRUE(shows(items(submenu, "Left half").value(0), leftHalf->windowStateImage()));
  // The submenu has not been shown yet, so it must be given the size of its contents before it is
  // painted.
  submenu->adjustSize();
  const QImage painted = paint(submenu, "pictures-editor-submenu");
  // Painted just for the image it writes; the result is not checked.
  paint(menu(), "pictures-applications");
  EXPECT_TRUE(
      findPicture(painted, leftHalf->windowStateImage().render(painted.devicePixelRatio())));
}

// A long name leaves the menu narrow: cut in the middle, its title takes at most 40 % of the
// screen, and the menu only the pictures' and the shortcuts' columns more. Thirty more states
// of the Editor make the top list name ranges.
TEST_F(StatusItemMenuPictures, ALongNameAndManyStatesKeepTheMenuNarrowAndShort) {
  addState(QStringLiteral("A very long name ") + QString(200, QLatin1Char('-')) +
               QStringLiteral(" that ends here"),
           Rect(0, 23, 720, 877), Rect(0, 0, 1440, 900), kEditorId, "Editor");
  for (int i = 0; i < 30; ++i) {
    addState(QStringLiteral("Editor %1").arg(i, 2, 10, QLatin1Char('0')), Rect(0, 23, 720, 877),
             Rect(0, 0, 1440, 900), kEditorId, "Editor");
  }
  open(StatusItemActivation::Context);
  const int screen = QGuiApplication::primaryScreen()->geometry().width();
  const QImage painted = paint(menu(), "pictures-long-lists");
  EXPECT_LT(menu()->width(), screen * 3 / 4) << "screen " << screen;
  EXPECT_LT(menu()->actions().size(), 40);
  // The first range, which holds the long name, opened.
  const auto range = std::find_if(menu()->actions().cbegin(), menu()->actions().cend(),
                                  [](const QAction* item) { return item->menu() != nullptr; });
  ASSERT_NE(range, menu()->actions().cend());
  QMenu* submenu = (*range)->menu();
  emit submenu->aboutToShow();
  submenu->adjustSize();
  paint(submenu, "pictures-long-lists-range");
  EXPECT_LT(submenu->width(), screen * 3 / 4);
}

}  // namespace
