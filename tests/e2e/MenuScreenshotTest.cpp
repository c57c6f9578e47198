#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QThread>

#include "E2eDesktop.h"
#include "geometry/GeometryText.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Windows.h"
#include "support/ReadinessSocket.h"

// Pictures of the real binary's open status menu on an XEmbed tray, in both layouts (a left
// click: per application, with the xterm's submenu open; a right click: flat), at the
// toolkit's scale 1 and 2, written to the folder PANEWARD_E2E_ARTEFACTS names as
// menu-<layout>-<scale>x.png. The menu opens next to its icon, on the icon's monitor, at
// either scale.
namespace {

using platform::x11::X11Windows;

const std::vector<Rect> kMonitors{Rect(0, 0, 1440, 900), Rect(1440, 0, 1920, 1080)};

bool inside(const Rect& inner, const Rect& outer) {
  return inner.x() >= outer.x() && inner.y() >= outer.y() && inner.maxX() <= outer.maxX() &&
         inner.maxY() <= outer.maxY();
}

Rect united(const Rect& a, const Rect& b) {
  const double x = std::min(a.x(), b.x()), y = std::min(a.y(), b.y());
  return Rect(x, y, std::max(a.maxX(), b.maxX()) - x, std::max(a.maxY(), b.maxY()) - y);
}

class MenuScreenshot : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    artefacts = qEnvironmentVariable("PANEWARD_E2E_ARTEFACTS");
    if (artefacts.isEmpty()) GTEST_SKIP() << "PANEWARD_E2E_ARTEFACTS names no folder";
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_NO_FATAL_FAILURE(startProbedDesktop(desktop, true, probe, windows));
    ASSERT_NE(startFocusedXterm(desktop, *probe, *windows, QStringLiteral("80x24+150+120")), 0u)
        << "xterm never showed or never became the focused window";
    xtermName = writeMenuStore(desktop, Rect(100, 40, 600, 700), moreNotes());
    ASSERT_FALSE(xtermName.isEmpty());

    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(GetParam()));
    QByteArray err;
    ASSERT_NO_FATAL_FAILURE(startPanewardOn(desktop, paneward, ready, env, &err));
    QStringList shown;
    ASSERT_TRUE(waitUntil([&] { return (shown = visibleWindows()).size() == 1; },
                          std::chrono::milliseconds(15000)))
        << "the status item never showed alone: " << shown.join(' ').toStdString();
    icon = placeOf(desktop, shown.front());
  }
  void TearDown() override {
    if (paneward.state() == QProcess::Running) {
      paneward.terminate();
      EXPECT_TRUE(paneward.waitForFinished(10000));
    }
  }

  // How many states the Notes application has besides "Wide".
  virtual int moreNotes() const { return 0; }
  QStringList visibleWindows() { return ::visibleWindows(desktop); }
  // Waits until the application shows `count` windows besides the icon; their rectangles.
  std::vector<Rect> menuWindows(qsizetype count) {
    QStringList shown;
    waitUntil([&] { return (shown = visibleWindows()).size() == count + 1; },
              std::chrono::milliseconds(10000));
    std::vector<Rect> out;
    for (const QString& id : shown) {
      const Rect r = placeOf(desktop, id);
      if (r != icon) out.push_back(r);
    }
    return out;
  }
  // The screen around `area` (grown a little, within the root), once two grabs in a row
  // agree, so that the toolkit has finished painting.
  QImage screenAround(const Rect& area) {
    const auto grab = [&] {
      int code = -1;
      QProcess shell;
      shell.setProcessEnvironment(desktop.environment());
      shell.start(
          QStringLiteral("sh"),
          {QStringLiteral("-c"), QStringLiteral("xwd -root -silent | xwdtopnm 2>/dev/null")});
      const bool finished = shell.waitForFinished(20000);
      code = finished ? shell.exitCode() : -1;
      QImage root = QImage::fromData(shell.readAllStandardOutput(), "PPM");
      if (code != 0 || root.isNull()) return QImage();
      const QRect crop = QRect(int(area.x()) - 24, int(area.y()) - 24, int(area.width()) + 48,
                               int(area.height()) + 48)
                             .intersected(root.rect());
      return root.copy(crop);
    };
    QImage last = grab();
    waitUntil(
        [&] {
          QImage next = grab();
          const bool same = !next.isNull() && next == last;
          last = std::move(next);
          return same;
        },
        std::chrono::milliseconds(5000));
    return last;
  }
  void save(const QImage& image, const QString& layout) {
    const QString path = artefacts + QStringLiteral("/menu-%1-%2x.png").arg(layout).arg(GetParam());
    ASSERT_FALSE(image.isNull()) << "no picture for " << path.toStdString();
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
  }
  // The menu lies on the icon's monitor, reaches the icon's column and opens just above or
  // below the icon without covering it (a gap below one logical pixel, for the rounding).
  void expectAtTheIcon(const Rect& menu) {
    const auto monitor = std::find_if(kMonitors.begin(), kMonitors.end(),
                                      [&](const Rect& m) { return inside(icon, m); });
    ASSERT_NE(monitor, kMonitors.end()) << NSStringFromRect(icon).toStdString();
    EXPECT_TRUE(inside(menu, *monitor)) << NSStringFromRect(menu).toStdString() << " off "
                                        << NSStringFromRect(*monitor).toStdString();
    const double above = icon.y() - menu.maxY(), below = menu.y() - icon.maxY();
    const auto touching = [&](double gap) { return gap >= 0 && gap < GetParam(); };
    EXPECT_TRUE(menu.x() <= icon.maxX() && menu.maxX() >= icon.x() &&
                (touching(above) || touching(below)))
        << "menu " << NSStringFromRect(menu).toStdString() << ", icon "
        << NSStringFromRect(icon).toStdString();
  }
  void closeMenus() {
    pressKeys(desktop, {QStringLiteral("Escape"), QStringLiteral("Escape")});
    EXPECT_TRUE(
        waitUntil([&] { return visibleWindows().size() == 1; }, std::chrono::milliseconds(10000)))
        << "the menu stayed open";
  }

  QString artefacts;
  PrivateDesktop desktop;
  std::unique_ptr<platform::x11::X11Connection> probe;
  std::unique_ptr<X11Windows> windows;
  QString xtermName;
  ReadinessSocket ready;
  QProcess paneward;
  Rect icon;
};

TEST_P(MenuScreenshot, BothLayoutsOpenAtTheIconAndArePictured) {
  clickMiddleOf(desktop, icon, 1);
  const std::vector<Rect> perApplication = menuWindows(1);
  ASSERT_EQ(perApplication.size(), 1u) << "no menu opened on a left click";
  expectAtTheIcon(perApplication.front());
  // From the bottom: "Quit Paneward", "FAQ", "Send feedback…", "Check for updates…",
  // "Restore default window states", "Settings…", "Start at login", then the xterm's item,
  // whose submenu opens to the side.
  pressKeys(desktop, {QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"),
                      QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"),
                      QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Right")});
  const std::vector<Rect> withSubmenu = menuWindows(2);
  ASSERT_EQ(withSubmenu.size(), 2u) << "the xterm's submenu did not open";
  save(screenAround(united(united(withSubmenu[0], withSubmenu[1]), icon)),
       QStringLiteral("per-application"));
  closeMenus();

  clickMiddleOf(desktop, icon, 3);
  const std::vector<Rect> flat = menuWindows(1);
  ASSERT_EQ(flat.size(), 1u) << "no menu opened on a right click";
  expectAtTheIcon(flat.front());
  save(screenAround(united(flat.front(), icon)), QStringLiteral("flat"));
  closeMenus();
}

// The whole menu shows where there is room for it: opened from a bottom panel at 2×, it
// goes up to the top of the monitor's free area, without scroll arrows, so its bottom row
// is "Quit Paneward" and a click there ends the application.
TEST_P(MenuScreenshot, TheLeftClickMenuShowsItsLastItemWithoutScrolling) {
  clickMiddleOf(desktop, icon, 1);
  const std::vector<Rect> shown = menuWindows(1);
  ASSERT_EQ(shown.size(), 1u) << "no menu opened on a left click";
  const Rect menu = shown.front();
  const double scale = GetParam();
  clickMiddleOf(desktop, Rect(menu.x(), menu.maxY() - 12 * scale, menu.width(), 8 * scale), 1);
  EXPECT_TRUE(paneward.waitForFinished(10000))
      << "the menu's bottom row did not quit: " << NSStringFromRect(menu).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Scales, MenuScreenshot, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Appended, not "x" + …: GCC 12 warns falsely of overlapping copies.
                           std::string name = "x";
                           name += std::to_string(info.param);
                           return name;
                         });

// A flat menu of 300 states: they are grouped by name into submenus, and where the menu is
// still taller than its monitor's room (at 2×) it scrolls in one column beside the icon,
// opened at its top; pictured as menu-flat-long-<scale>x.png.
class LongMenuScreenshot : public MenuScreenshot {
 protected:
  int moreNotes() const override { return 300; }
};

TEST_P(LongMenuScreenshot, AFlatMenuOfManyStatesStaysBesideItsIconAndInReach) {
  clickMiddleOf(desktop, icon, 3);
  const std::vector<Rect> flat = menuWindows(1);
  ASSERT_EQ(flat.size(), 1u) << "no menu opened on a right click";
  // Beside the icon, not over it, also where it scrolls.
  const Rect menu = flat.front();
  expectAtTheIcon(menu);
  // One column: the pictures, a state's name and its shortcut fit well within this; side by
  // side columns would be many times as wide.
  EXPECT_LT(menu.width(), 500.0 * GetParam()) << NSStringFromRect(menu).toStdString();
  const QImage shown = screenAround(united(flat.front(), icon));
  save(shown, QStringLiteral("flat-long"));
  // It stays still while the pointer rests on the icon below it: the toolkit scrolls a menu
  // on while the pointer is anywhere beneath it in its column.
  // (Inside the menu only: the task bar beside the icon has a clock.)
  const Rect inner(menu.x() + 30, menu.y() + 30, menu.width() - 60, menu.height() - 60);
  const QImage before = screenAround(inner);
  QThread::msleep(500);
  EXPECT_TRUE(screenAround(inner) == before) << "the menu scrolls by itself";
  // Its items are in reach: the save popover opens from it.
  pressKeys(desktop, {QStringLiteral("Down"), QStringLiteral("Return")});
  QStringList windows;
  EXPECT_TRUE(waitUntil(
      [&] {
        windows = visibleWindows();
        return windows.size() == 2 && placeOf(desktop, windows.back()) != menu &&
               placeOf(desktop, windows.front()) != menu;
      },
      std::chrono::milliseconds(10000)))
      << "no save popover";
  pressKeys(desktop, {QStringLiteral("Escape")});
  EXPECT_TRUE(
      waitUntil([&] { return visibleWindows().size() == 1; }, std::chrono::milliseconds(10000)));
}

INSTANTIATE_TEST_SUITE_P(Scales, LongMenuScreenshot, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Appended, not "x" + …: GCC 12 warns falsely of overlapping copies.
                           std::string name = "x";
                           name += std::to_string(info.param);
                           return name;
                         });

}  // namespace
