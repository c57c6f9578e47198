/*
 * Finds installed applications by their .desktop files and turns an entry into a command line.
 * DesktopEntries keeps one list of entries plus lookup tables that hold positions in it. Its
 * instance lookups call refresh() first, which compares folder times and reads everything again
 * after a change. Pointers handed out go straight into that list, so they hold only until a later
 * lookup rereads the folders. DesktopEntry keeps the group's values as parsed and unescapes them
 * when a localized value or the command line is asked for.
 */
#include "platform/x11/DesktopEntry.h"

#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "platform/common/DesktopEntryText.h"

namespace platform::x11 {
namespace {

// A file of exactly this many bytes is still read; one byte more refuses it.
constexpr qint64 kMaxEntrySize = 256 * 1024;
// Bounds the entries kept over all folders together; hidden, unreadable and duplicate ones do not
// count towards it.
constexpr int kMaxEntries = 20000;

}  // namespace

// The read repeats the bound, so a file that grows after the size check cannot bring in more.
std::optional<DesktopEntry> DesktopEntry::load(const QString& path, const QString& id) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxEntrySize) return std::nullopt;
  return parse(file.read(kMaxEntrySize), path, id);
}

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray& content, const QString& path,
                                                const QString& id) {
  std::optional<QHash<QString, QString>> values =
      DesktopEntryText::parseGroup(content, QStringLiteral("Desktop Entry"));
  if (!values) return std::nullopt;
  DesktopEntry entry;
  entry.path_ = path;
  entry.id_ = id;
  entry.values_ = std::move(*values);
  return entry;
}

// An id without the suffix comes back unchanged; the 8 is the length of ".desktop".
QString DesktopEntry::identifier() const {
  QString s = id_;
  if (s.endsWith(QLatin1String(".desktop"))) s.chop(8);
  return s;
}

// For "de_DE.UTF-8@euro" the modifier is "euro" and the codeset is dropped, so the keys tried are
// Name[de_DE@euro], Name[de_DE], Name[de@euro] and Name[de]. The first key present wins, even when
// its value is empty.
QString DesktopEntry::localizedValue(const QString& key, const QString& locale) const {
  // locale like "de_DE.UTF-8@euro": try lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER,
  // lang, then the plain key.
  QString loc = locale;
  QString modifier;
  if (const qsizetype at = loc.indexOf(QLatin1Char('@')); at >= 0) {
    modifier = loc.mid(at + 1);
    loc.truncate(at);
  }
  if (const qsizetype dot = loc.indexOf(QLatin1Char('.')); dot >= 0) loc.truncate(dot);
  const QString lang = loc.section(QLatin1Char('_'), 0, 0);
  QStringList candidates;
  if (!modifier.isEmpty()) candidates << loc + QLatin1Char('@') + modifier;
  candidates << loc;
  if (!modifier.isEmpty()) candidates << lang + QLatin1Char('@') + modifier;
  candidates << lang;
  for (const QString& c : candidates) {
    // An empty locale leaves empty candidates; without the skip they would ask for "Name[]".
    if (c.isEmpty()) continue;
    const QString full = key + QLatin1Char('[') + c + QLatin1Char(']');
    if (values_.contains(full)) return DesktopEntryText::unescapeValue(values_.value(full));
  }
  return DesktopEntryText::unescapeValue(values_.value(key));
}

bool DesktopEntry::hidden() const {
  return values_.value(QStringLiteral("Hidden")) == QLatin1String("true");
}

std::optional<QStringList> DesktopEntry::splitExec(const QString& exec) {
  return DesktopEntryText::splitExec(exec);
}

// Splitting comes before the field codes expand, so inserted text cannot break into further
// arguments. With the name "My App", Exec "app --title=%c %U" gives "app" and "--title=My App".
QStringList DesktopEntry::execArguments(const QString& locale) const {
  const std::optional<QStringList> split =
      splitExec(DesktopEntryText::unescapeValue(values_.value(QStringLiteral("Exec"))));
  if (!split || split->isEmpty()) return {};
  QStringList out;
  // Counts inserted text plus each argument as written, codes included: "--title=%c" with a 6-unit
  // name adds 16. The count is checked before text is appended, so an oversized expansion is never
  // built.
  qsizetype length = 0;
  // Adds to the command line; false once it passes its bound.
  auto grows = [&length](const QString& text) {
    length += text.size();
    return length <= kMaxCommandLine;
  };
  for (const QString& arg : *split) {
    // A field code standing alone expands to a list (or nothing); inside an argument
    // the codes expand in place.
    if (arg == QLatin1String("%f") || arg == QLatin1String("%F") || arg == QLatin1String("%u") ||
        arg == QLatin1String("%U") || arg == QLatin1String("%d") || arg == QLatin1String("%D") ||
        arg == QLatin1String("%n") || arg == QLatin1String("%N") || arg == QLatin1String("%v") ||
        arg == QLatin1String("%m")) {
      continue;
    }
    if (arg == QLatin1String("%i")) {
      const QString icon = value(QStringLiteral("Icon"));
      if (icon.isEmpty()) continue;
      if (!grows(icon)) return {};
      out << QStringLiteral("--icon") << icon;
      continue;
    }
    QString expanded;
    for (qsizetype i = 0; i < arg.size(); ++i) {
      const QChar c = arg.at(i);
      // A lone '%' at the end of an argument has no code after it and stays as it is: "100%"
      // remains "100%".
      if (c != QLatin1Char('%') || i + 1 == arg.size()) {
        expanded.append(c);
        continue;
      }
      // Steps over the code as well, so "%%c" yields a literal "%c" and not the name.
      const QChar code = arg.at(++i);
      if (code == QLatin1Char('%')) {
        expanded.append(QLatin1Char('%'));
      } else if (code == QLatin1Char('c')) {
        const QString name = localizedValue(QStringLiteral("Name"), locale);
        if (!grows(name)) return {};
        expanded.append(name);
      } else if (code == QLatin1Char('k')) {
        if (!grows(path_)) return {};
        expanded.append(path_);
      }
      // Other codes expand to nothing.
    }
    if (!grows(arg)) return {};
    out << expanded;
  }
  // A command without a program cannot be launched: Exec "%U" expands to no arguments at all and
  // ends here.
  if (out.isEmpty() || out.front().isEmpty()) return {};
  return out;
}

// The order is the precedence: the user's folder first, then the system ones as listed. Relative
// paths are left out. Cleaning makes "/usr/share/" and "/usr/share" one folder, and refresh()
// relies on there being no trailing slash when it cuts ids out of paths.
QStringList DesktopEntries::searchFolders() {
  QStringList folders;
  QString home = qEnvironmentVariable("XDG_DATA_HOME");
  if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
  folders << home;
  QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
  for (const QString& d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) folders << d;
  QStringList result;
  for (const QString& f : folders) {
    if (QDir::isAbsolutePath(f)) result << QDir::cleanPath(f) + QStringLiteral("/applications");
  }
  result.removeDuplicates();
  return result;
}

void DesktopEntries::refresh() {
  // A look at the folders' times is cheap; the entries are read again when one changed.
  const QStringList folders = searchFolders();
  // Plain stat: a QDateTime in local time costs a time-zone lookup per folder and call.
  QList<qint64> stamps;
  for (const QString& f : folders) {
    struct stat info {};
    const bool found = ::stat(QFile::encodeName(f).constData(), &info) == 0;
    stamps << (found ? qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec : -1);
  }
  // An empty list is not taken as current, so while no entry is found every lookup scans the
  // folders again.
  if (folders == folders_ && stamps == stamps_ && !entries_.empty()) return;
  folders_ = folders;
  stamps_ = stamps;
  // The list and both tables go together, since the tables hold positions in the list.
  entries_.clear();
  byId_.clear();
  byWmClass_.clear();
  for (const QString& folder : folders) {
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories);
    while (it.hasNext() && entries_.size() < kMaxEntries) {
      const QString path = it.next();
      // The id: the path below applications/ with '/' turned into '-'.
      QString id = path.mid(folder.size() + 1);
      id.replace(QLatin1Char('/'), QLatin1Char('-'));
      // Folders are read in order of precedence, so an id already taken keeps its earlier entry.
      if (byId_.contains(id)) continue;
      std::optional<DesktopEntry> entry = DesktopEntry::load(path, id);
      if (!entry || entry->hidden()) continue;
      // The size before the push is the position the entry is about to get.
      byId_.insert(id, entries_.size());
      entries_.push_back(std::move(*entry));
    }
  }
}

// Takes the id with or without ".desktop". Stored ids have their '/' replaced, so a name
// containing one cannot match and is refused before the folders are looked at.
const DesktopEntry* DesktopEntries::byId(const QString& id) {
  if (id.isEmpty() || id.contains(QLatin1Char('/'))) return nullptr;
  refresh();
  const QString key = id.endsWith(QLatin1String(".desktop")) ? id : id + QStringLiteral(".desktop");
  auto it = byId_.constFind(key);
  return it == byId_.constEnd() ? nullptr : &entries_[*it];
}

// The refresh has to come before the table is read, because it empties the table when entries
// change. Misses are remembered too, as -1.
const DesktopEntry* DesktopEntries::byWmClass(const QString& instance, const QString& wmClass) {
  refresh();
  // Asked on every activation and apply: the scan below runs once per class.
  const QString key = instance + QLatin1Char('\n') + wmClass;
  if (const auto known = byWmClass_.constFind(key); known != byWmClass_.constEnd()) {
    return *known < 0 ? nullptr : &entries_[std::size_t(*known)];
  }
  const DesktopEntry* found = findByWmClass(instance, wmClass);
  byWmClass_.insert(key, found ? qsizetype(found - entries_.data()) : -1);
  return found;
}

// Goes through all entries for a declared StartupWMClass, for the class and then the instance,
// before it tries any file name. A declared match therefore beats a similar name earlier in the
// list.
const DesktopEntry* DesktopEntries::findByWmClass(const QString& instance,
                                                  const QString& wmClass) const {
  const QStringList names = {wmClass, instance};
  for (const QString& name : names) {
    if (name.isEmpty()) continue;
    for (const DesktopEntry& e : entries_) {
      if (e.value(QStringLiteral("StartupWMClass")) == name) return &e;
    }
  }
  for (const QString& name : names) {
    if (name.isEmpty()) continue;
    for (const DesktopEntry& e : entries_) {
      if (e.identifier().compare(name, Qt::CaseInsensitive) == 0) return &e;
      // Reverse-domain ids end with the application's name ("org.gnome.Terminal").
      if (e.identifier().section(QLatin1Char('.'), -1).compare(name, Qt::CaseInsensitive) == 0 &&
          e.identifier().contains(QLatin1Char('.'))) {
        return &e;
      }
    }
  }
  return nullptr;
}

// The comparison is exact, so the path must be spelled as the folder scan produced it.
const DesktopEntry* DesktopEntries::byPath(const QString& path) {
  refresh();
  for (const DesktopEntry& e : entries_) {
    if (e.path() == path) return &e;
  }
  return nullptr;
}

}  // namespace platform::x11
