#include "platform/kwin/KWinApplications.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/kwin/KWinWindowRecord.h"

namespace {

using platform::kwin::KWinApplications;
using platform::kwin::KWinWindowRecord;

void writeEntry(const QString& folder, const QString& file, const QByteArray& extra) {
  QDir().mkpath(folder);
  QFile f(folder + QLatin1Char('/') + file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[Desktop Entry]\nType=Application\nName=" +
          file.section(QLatin1Char('.'), 0, 0).toUtf8() + "\nExec=true\n" + extra);
}

// A program is named by its desktop entry however the compositor reports it: a Wayland app
// id, an X client's GTK application id without an installed entry, or KWin's lower-cased
// X class (matched to StartupWMClass without regard to case).
TEST(KWinApplications, WindowsAreNamedByTheirDesktopEntries) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString apps = home.path() + QStringLiteral("/applications");
  writeEntry(apps, QStringLiteral("gtk3-demo.desktop"), {});
  writeEntry(apps, QStringLiteral("debian-xterm.desktop"), "StartupWMClass=XTerm\n");
  writeEntry(apps, QStringLiteral("org.example.Editor.desktop"), {});
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  qputenv("XDG_DATA_DIRS", (home.path() + QStringLiteral("/none")).toUtf8());

  struct Case {
    const char* desktopFile;
    const char* resourceClass;
    const char* resourceName;
    const char* identity;
  };
  const Case cases[] = {
      {"gtk3-demo", "gtk3-demo", "gtk3-demo", "gtk3-demo"},          // Wayland app id
      {"org.gtk.Demo", "gtk3-demo", "gtk3-demo", "gtk3-demo"},       // Xwayland, no such entry
      {"", "xterm", "xterm", "debian-xterm"},                        // lower-cased X class
      {"org.example.Editor.desktop", "", "", "org.example.Editor"},  // announced file name
      {"", "editor", "editor", "org.example.Editor"},                // last part of the id
      {"org.other.Tool", "tool", "tool", "org.other.Tool"},          // no entry: as reported
      {"", "Some/Path\x1b", "", "SomePath"},                         // no path, no controls
  };
  KWinApplications applications;
  for (const Case& c : cases) {
    KWinWindowRecord w;
    w.pid = 4242;
    w.desktopFile = QString::fromLatin1(c.desktopFile);
    w.resourceClass = QString::fromLatin1(c.resourceClass);
    w.resourceName = QString::fromLatin1(c.resourceName);
    EXPECT_EQ(applications.applicationOf(w).bundleIdentifier, QString::fromLatin1(c.identity))
        << c.desktopFile << " / " << c.resourceClass;
  }
  qunsetenv("XDG_DATA_HOME");
  qunsetenv("XDG_DATA_DIRS");
}

}  // namespace
