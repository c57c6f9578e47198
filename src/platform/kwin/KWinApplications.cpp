/*
 * Turns a window record into the application it belongs to. The names the compositor gives are
 * cleaned, then tried against the installed desktop entries from the most to the least specific,
 * and whatever is still empty at the end is filled from the names themselves. One of these lookups
 * goes through an index from StartupWMClass to entry id, built on first use and rebuilt once it is
 * too old. The index and the entry reader are members, so lookups share them.
 */
#include "platform/kwin/KWinApplications.h"

#include <unistd.h>
#include <QDirIterator>
#include <QLocale>
#include <QRegularExpression>

#include "platform/kwin/KWinWindowRecord.h"

namespace platform::kwin {
namespace {

// The first variable that is not empty decides, in the usual precedence for messages; one that is
// set but empty counts as unset.
QString localeName() {
  QString l = qEnvironmentVariable("LC_ALL");
  if (l.isEmpty()) l = qEnvironmentVariable("LC_MESSAGES");
  if (l.isEmpty()) l = qEnvironmentVariable("LANG");
  if (l.isEmpty()) l = QLocale().name();
  return l;
}

// The class index is read again after this long: entries installed meanwhile are found.
constexpr qint64 kClassIndexMs = 10000;
// Counted over all folders of one read together, not per folder, so a huge tree cannot hold up a
// lookup without end.
constexpr int kMaxEntries = 8192;

// Identifiers from other programs: no control characters, no path, bounded.
QString cleanIdentifier(QString text) {
  // The slash goes too, so the result can never name a file in another folder.
  static const QRegularExpression unsafe(QStringLiteral("[\\x00-\\x1f\\x7f/]"));
  text.remove(unsafe);
  text = text.left(255).trimmed();
  // Desktop files may be announced with or without the suffix, 8 characters long:
  // "org.kde.kate.desktop" and "org.kde.kate" both become "org.kde.kate". It is cut last, after
  // spaces behind it are trimmed.
  if (text.endsWith(QLatin1String(".desktop"))) text.chop(8);
  return text;
}

}  // namespace

RunningApplication KWinApplications::applicationOf(const KWinWindowRecord& window) {
  RunningApplication app;
  app.processIdentifier = window.pid;
  // Paneward's own windows need no lookup and are named the same whether or not its desktop entry
  // is installed.
  if (window.pid == ::getpid()) {
    app.bundleIdentifier = QStringLiteral(PANEWARD_BUNDLE_ID);
    app.localizedName = QStringLiteral("Paneward");
    return app;
  }
  const QString desktopFile = cleanIdentifier(window.desktopFile);
  const QString resourceClass = cleanIdentifier(window.resourceClass);
  const QString resourceName = cleanIdentifier(window.resourceName);
  const x11::DesktopEntry* entry = desktopFile.isEmpty() ? nullptr : entries_.byId(desktopFile);
  for (const QString& name : {resourceClass, resourceName}) {
    if (entry || name.isEmpty()) break;
    const QString id = entryIdOfClass(name.toLower());
    if (!id.isEmpty()) entry = entries_.byId(id);
  }
  // Reached when neither the app id nor the class index gave an entry.
  if (!entry) entry = entries_.byWmClass(resourceName, resourceClass);
  if (!entry && !desktopFile.isEmpty() && desktopFile != resourceClass) {
    // A Wayland app id without an installed entry still matches one by its name.
    entry = entries_.byWmClass(desktopFile, desktopFile);
  }
  if (entry) {
    app.bundleIdentifier = entry->identifier();
    app.bundleLocation = entry->path();
    app.localizedName = entry->localizedValue(QStringLiteral("Name"), localeName()).left(255);
  } else {
    // Without an entry bundleLocation stays unset, and the identifier is the bare name.
    app.bundleIdentifier = !desktopFile.isEmpty() ? desktopFile : resourceClass;
  }
  if (app.bundleIdentifier.isEmpty()) app.bundleIdentifier = resourceName;
  if (app.localizedName.isEmpty()) app.localizedName = resourceClass;
  if (app.localizedName.isEmpty()) app.localizedName = resourceName;
  return app;
}

QString KWinApplications::entryIdOfClass(const QString& lowerClass) {
  // The timer is invalid until the first read ends, so the first lookup builds the index.
  if (!classesRead_.isValid() || classesRead_.elapsed() > kClassIndexMs) {
    classes_.clear();
    int read = 0;
    for (const QString& folder : x11::DesktopEntries::searchFolders()) {
      QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                      QDirIterator::Subdirectories);
      while (it.hasNext() && read++ < kMaxEntries) {
        const QString path = it.next();
        // The id: the path below applications/ with '/' turned into '-'; the first wins.
        QString id = path.mid(folder.size() + 1);
        // With the folder /usr/share/applications, the file kde/foo.desktop below it gets the id
        // "kde-foo.desktop".
        id.replace(QLatin1Char('/'), QLatin1Char('-'));
        const std::optional<x11::DesktopEntry> entry = x11::DesktopEntry::load(path, id);
        if (!entry || entry->hidden()) continue;
        const QString wmClass = entry->value(QStringLiteral("StartupWMClass")).toLower();
        // Folders are read in search order, so an entry in an earlier folder keeps its class when
        // a later one claims it too.
        if (!wmClass.isEmpty() && !classes_.contains(wmClass)) {
          classes_.insert(wmClass, entry->identifier());
        }
      }
    }
    classesRead_.start();
  }
  return classes_.value(lowerClass);
}

}  // namespace platform::kwin
