#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "E2eDesktop.h"
#include "geometry/GeometryText.h"
#include "platform/common/DesktopEntryLaunchAgents.h"
#include "platform/common/XdgUserFolders.h"
#include "platform/x11/DesktopEntry.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Windows.h"
#include "support/ReadinessSocket.h"

// Start at login and the settings window of the real binary, driven from its tray menu with
// real clicks and key presses: the menu's "Start at login" writes and removes the autostart
// entry, and a shortcut recorded in "Settings…" moves the focused xterm to the next monitor.
// The entry's Exec is also read by the desktop's own launcher (GLib's gio) for paths full
// of characters that quoting must keep in one argument.
namespace {

using platform::x11::X11Windows;

const QString kEntryName = QStringLiteral("org.paneward.Paneward.Agent.desktop");

// The rows of a menu's items, top to bottom, from a picture of it: bands of rows that hold
// something other than the menu's background; thin bands are separators.
struct MenuRows {
  std::vector<int> items;  // the centre of each item's band
  int separators = 0;
};

MenuRows menuRows(const QImage& picture) {
  MenuRows rows;
  if (picture.isNull()) return rows;
  // The background is the menu's most common colour.
  std::map<QRgb, int> counts;
  for (int y = 0; y < picture.height(); y += 2) {
    for (int x = 0; x < picture.width(); x += 2) ++counts[picture.pixel(x, y)];
  }
  const QColor background = std::max_element(counts.begin(), counts.end(), [](auto a, auto b) {
                              return a.second < b.second;
                            })->first;
  const auto ink = [&](int y) {
    for (int x = 3; x < picture.width() - 3; ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
              std::abs(c.blue() - background.blue()) >
          60)
        return true;
    }
    return false;
  };
  int start = -1;
  for (int y = 3; y <= picture.height() - 3; ++y) {
    const bool inked = y < picture.height() - 3 && ink(y);
    if (inked && start < 0) start = y;
    if (!inked && start >= 0) {
      if (y - start <= 2) {
        ++rows.separators;
      } else {
        rows.items.push_back((start + y) / 2);
      }
      start = -1;
    }
  }
  return rows;
}

class StartAtLoginAndSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startProbedDesktop(desktop, true, probe, windows));
    xterm = startFocusedXterm(desktop, *probe, *windows, QStringLiteral("80x24+150+120"));
    ASSERT_NE(xterm, 0u) << "xterm never showed or never became the focused window";
    QProcessEnvironment env;
    // The tray icon, the menu and the window need the toolkit on the private display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QByteArray err;
    ASSERT_NO_FATAL_FAILURE(startPanewardOn(desktop, paneward, ready, env, &err));
    const QStringList shown = shownWindows(desktop);
    ASSERT_FALSE(shown.isEmpty()) << "the status item never showed";
    icon = shown.front();
  }
  void TearDown() override {
    if (paneward.state() == QProcess::Running) {
      paneward.terminate();
      EXPECT_TRUE(paneward.waitForFinished(10000));
      EXPECT_EQ(paneward.exitCode(), 0) << paneward.readAllStandardError().toStdString();
    }
  }

  QString entryPath() const { return desktop.home() + "/.config/autostart/" + kEntryName; }

  QStringList visibleWindows() { return ::visibleWindows(desktop); }
  void keys(const QStringList& names) { pressKeys(desktop, names); }
  // The window's pixels as the screen shows them.
  QImage pictureOf(const QString& window, const Rect& place) {
    const int width = int(place.width()), height = int(place.height());
    xcb_connection_t* c = probe->xcb();
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window.toUInt(), 0, 0,
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u),
        nullptr);
    if (!reply) return {};
    QImage picture;
    if (xcb_get_image_data_length(reply) == width * height * 4) {
      picture = QImage(xcb_get_image_data(reply), width, height, QImage::Format_RGB32).copy();
    }
    std::free(reply);
    return picture;
  }

  // Clicks the tray icon at its place, and then the menu item `fromBottom` rows above the
  // menu's last item (0: the last one), at the middle of its row.
  void chooseFromMenu(int fromBottom, const char* what) {
    const QStringList before = visibleWindows();
    clickMiddleOf(desktop, settledPlaceOf(desktop, icon));
    const QString menu = newVisibleWindow(desktop, before);
    ASSERT_FALSE(menu.isEmpty()) << "no menu opened";
    // The pointer leaves the menu, so no item is highlighted in the picture.
    desktop.run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")});
    ASSERT_TRUE(managerCaughtUp(*probe));
    const Rect place = placeOf(desktop, menu);
    MenuRows rows;
    // The menu is drawn once it maps; a picture taken before shows nothing yet.
    ASSERT_TRUE(waitUntil(
        [&] {
          rows = menuRows(pictureOf(menu, place));
          return rows.items.size() > static_cast<std::size_t>(fromBottom);
        },
        std::chrono::milliseconds(5000)))
        << "the menu's rows were not found";
    const int y = rows.items[rows.items.size() - 1 - static_cast<std::size_t>(fromBottom)];
    SCOPED_TRACE(what);
    clickAt(desktop, int(place.x() + place.width() / 2), int(place.y()) + y);
    EXPECT_TRUE(waitUntil([&] { return !visibleWindows().contains(menu); },
                          std::chrono::milliseconds(10000)))
        << "the menu stayed open";
  }

  Rect frame() {
    const auto g = windows->geometry(xterm);
    return g ? g->frame() : Rect();
  }

  PrivateDesktop desktop;
  std::unique_ptr<platform::x11::X11Connection> probe;
  std::unique_ptr<X11Windows> windows;
  std::uint32_t xterm = 0;
  QString icon;
  ReadinessSocket ready;
  QProcess paneward;
};

// From the bottom of the menu: "Quit Paneward" (0), the version line, "FAQ", "Send
// feedback…", "Check for updates…", "Restore default window states", "Settings…" (6),
// "Start at login" (7).
constexpr int kSettingsItem = 6;
constexpr int kStartAtLoginItem = 7;

TEST_F(StartAtLoginAndSettings, TheTrayMenuSwitchesTheAutostartEntryOnAndOff) {
  chooseFromMenu(kStartAtLoginItem, "Start at login, on");
  ASSERT_TRUE(
      waitUntil([&] { return QFileInfo::exists(entryPath()); }, std::chrono::milliseconds(10000)))
      << "no autostart entry at " << entryPath().toStdString();
  // The entry runs this very binary, with no argument.
  const auto entry = platform::x11::DesktopEntry::load(entryPath(), kEntryName);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->value("Type"), "Application");
  EXPECT_EQ(entry->value("X-GNOME-Autostart-enabled"), "true");
  EXPECT_EQ(entry->value("Name"), "Paneward");
  EXPECT_EQ(entry->execArguments("C"),
            QStringList{QFileInfo(QStringLiteral(PANEWARD_BINARY)).canonicalFilePath()});
  struct stat folder {};
  ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(entryPath()).path()).constData(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  chooseFromMenu(kStartAtLoginItem, "Start at login, off");
  EXPECT_TRUE(
      waitUntil([&] { return !QFileInfo::exists(entryPath()); }, std::chrono::milliseconds(10000)))
      << "the autostart entry stayed";
}

TEST_F(StartAtLoginAndSettings, AShortcutRecordedInTheSettingsWindowMovesTheFocusedWindow) {
  chooseFromMenu(kSettingsItem, "Settings…");
  QString settings;
  ASSERT_TRUE(waitUntil(
      [&] {
        const QStringList found =
            desktop
                .run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"), QStringLiteral("^Paneward Settings$")})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!found.isEmpty()) settings = found.front();
        return !settings.isEmpty();
      },
      std::chrono::milliseconds(10000)))
      << "the settings window never showed";
  ASSERT_TRUE(desktop.activate(settings.toUInt(), [&] {
    return windows->activeWindow() == settings.toUInt();
  })) << "the settings window never took the focus";

  // The check box has the focus; Tab reaches the recorder, Space starts a recording, and
  // the keys pressed with Control and Alt held are the shortcut.
  keys({QStringLiteral("Tab"), QStringLiteral("space")});
  keys({QStringLiteral("ctrl+alt+n")});
  const QString conf = desktop.home() + QStringLiteral("/.config/Paneward/Paneward.conf");
  const auto stored = [&](const char* key) {
    return QSettings(conf, QSettings::IniFormat).value(QLatin1String(key));
  };
  ASSERT_TRUE(waitUntil([&] { return stored("MoveToNextWindowKeyEventKeyCode").isValid(); },
                        std::chrono::milliseconds(10000)))
      << "no shortcut stored in " << conf.toStdString();
  EXPECT_EQ(stored("MoveToNextWindowKeyEventKeyCode").toInt(), 45);
  EXPECT_EQ(stored("MoveToNextWindowKeyEventKeyModifiers").toULongLong(), 0xC0000u);

  // Escape closes the window; the xterm in front again goes to the right monitor.
  keys({QStringLiteral("Escape")});
  ASSERT_TRUE(waitUntil([&] { return !visibleWindows().contains(settings); },
                        std::chrono::milliseconds(10000)))
      << "the settings window stayed open";
  ASSERT_TRUE(desktop.activate(xterm, [&] { return windows->activeWindow() == xterm; }));
  const Rect before = frame();
  ASSERT_LT(before.x(), 1440);
  keys({QStringLiteral("ctrl+alt+n")});
  EXPECT_TRUE(waitUntil([&] { return frame().x() >= 1440; }, std::chrono::milliseconds(10000)))
      << NSStringFromRect(before).toStdString() << " is now "
      << NSStringFromRect(frame()).toStdString();
  EXPECT_EQ(paneward.state(), QProcess::Running) << "closing the window ended the application";
}

// GLib's launcher, as a desktop session runs autostart entries, runs each program path as
// the one program it is, with no argument, whatever characters it holds. A path with '%'
// is written as the rules want ("%%"), which GLib refuses to load: nothing runs then.
TEST(AutostartEntry, TheDesktopsLauncherRunsTrickyProgramPathsAsOneProgram) {
  const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
  if (gio.isEmpty()) GTEST_SKIP() << "no gio (Debian package libglib2.0-bin)";
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  platform::XdgUserFolders folders;
  platform::DesktopEntryLaunchAgents form(folders, QStringLiteral("Paneward"),
                                          QStringLiteral("org.paneward.Paneward"));
  const QString out = root.path() + QStringLiteral("/out");
  const struct {
    const char* folder;
    bool runs;
  } cases[] = {
      {"plain", true},
      {"two words", true},
      {"say \"hi\"", true},
      {"back\\slash", true},
      {"$HOME", true},
      {"`id`", true},
      {"'single';|&<>~*?#()", true},
      {"tab\there", true},
      {"new\nline", true},
      {" leading", true},
      {"100%", false},
      {"%f", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const QString folder = root.path() + QLatin1Char('/') + QString::fromUtf8(c.folder);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/program");
    {
      QFile script(program);
      ASSERT_TRUE(script.open(QIODevice::WriteOnly));
      script.write("#!/bin/sh\nprintf '%s\\n%s\\n' \"$#\" \"$0\" > \"$PANEWARD_OUT\"\n");
    }
    ASSERT_TRUE(
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString entry = root.path() + QStringLiteral("/entry.desktop");
    {
      QFile file(entry);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(form.agentFileContent({QStringLiteral("l"), program, {}}));
    }
    QFile::remove(out);
    QProcess launch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PANEWARD_OUT"), out);
    launch.setProcessEnvironment(env);
    launch.start(gio, {QStringLiteral("launch"), entry});
    ASSERT_TRUE(launch.waitForFinished(10000));
    if (!c.runs) {
      EXPECT_NE(launch.exitCode(), 0);
      EXPECT_FALSE(QFileInfo::exists(out));
      continue;
    }
    ASSERT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
    QByteArray written;
    ASSERT_TRUE(waitUntil([&] {
      QFile file(out);
      if (!file.open(QIODevice::ReadOnly)) return false;
      written = file.readAll();
      return written.endsWith('\n') && written.count('\n') >= 2;
    }));
    EXPECT_EQ(QString::fromUtf8(written), QStringLiteral("0\n") + program + QLatin1Char('\n'));
  }
}

}  // namespace
