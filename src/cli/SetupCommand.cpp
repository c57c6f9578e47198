/*
 * Installs or removes the GNOME Shell extension in the user's data folder and keeps the shell's
 * settings in step through the gsettings tool. The run method checks the arguments and the
 * desktop, then calls setUp or remove. setUp finds the source folder, picks the form that fits the
 * shell's version, copies it beside the target, renames it into place and enables it last, so that
 * the settings do not name an extension whose copy failed. Both directions share changeEnabled,
 * which reads a list with parseStringList, edits it and writes it back with formatStringList.
 */
#include "cli/SetupCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <cstdio>

namespace {

// Longest wait for a tool, in milliseconds; a tool still running after ten seconds is treated as
// failed and killed.
constexpr int kToolTimeoutMs = 10000;

// Adds the line end itself and flushes at once, so messages appear in the order they were made.
void say(FILE* out, const QString& text) {
  const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
  std::fflush(out);
}

// Runs a tool with arguments (never through a shell); its standard output, or none when
// it could not run or failed, with `error` saying why.
std::optional<QString> runTool(const QString& program, const QStringList& arguments,
                               QString* error) {
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) {
    if (error) *error = QStringLiteral("%1 is not installed").arg(program);
    return std::nullopt;
  }
  QProcess process;
  process.start(path, arguments);
  // Failing to start, running out of time, crashing and a nonzero exit code all count as failure.
  // The error text keeps at most 300 characters of what the tool wrote to standard error.
  if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    if (error)
      *error = QStringLiteral("%1 %2 failed: %3")
                   .arg(program, arguments.join(QLatin1Char(' ')),
                        QString::fromLocal8Bit(process.readAllStandardError()).trimmed().left(300));
    // Matters for a tool that ran out of time; the short wait lets the killed process end before
    // the QProcess object goes away.
    process.kill();
    process.waitForFinished(1000);
    return std::nullopt;
  }
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Copies the folder's files (one level: the extension has no sub-folders) into `to`.
bool copyFiles(const QString& from, const QString& to, QString* error) {
  // mkpath also makes missing parent folders, which a user without any extension needs, and
  // succeeds when the folder already exists.
  if (!QDir().mkpath(to)) {
    *error = QStringLiteral("cannot make %1").arg(to);
    return false;
  }
  for (const QFileInfo& file : QDir(from).entryInfoList(QDir::Files)) {
    const QString target = to + QLatin1Char('/') + file.fileName();
    // QFile::copy does not overwrite, so `to` should be a new folder. A failure leaves the files
    // copied so far, and the caller has to remove them.
    if (!QFile::copy(file.filePath(), target)) {
      *error = QStringLiteral("cannot write %1").arg(target);
      return false;
    }
  }
  return true;
}

}  // namespace

// Reads the text one quoted item at a time, with commas between. Either quote mark may open an
// item, because gsettings prints a string that holds an apostrophe in double quotes. Anything else
// gives none instead of a partial list, since changeEnabled writes the result back and would
// otherwise drop the user's other extensions.
std::optional<QStringList> SetupCommand::parseStringList(const QString& text) {
  const QString t = text.trimmed();
  // An empty list is printed with its type in front, because a bare [] does not say what it would
  // hold.
  if (t == QLatin1String("@as []") || t == QLatin1String("[]")) return QStringList{};
  if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']'))) return std::nullopt;
  QStringList list;
  qsizetype i = 1;
  // Index of the closing bracket; the loops stop before it, so it cannot become part of an item.
  const qsizetype end = t.size() - 1;
  bool afterComma = false;
  while (true) {
    while (i < end && t[i].isSpace()) ++i;
    if (i >= end) {
      // Reached after a comma with nothing behind it: ['a',] is refused, while [ ] is an empty
      // list.
      if (afterComma) return std::nullopt;
      break;
    }
    const QChar quote = t[i];
    if (quote != QLatin1Char('\'') && quote != QLatin1Char('"')) return std::nullopt;
    QString item;
    ++i;
    bool closed = false;
    while (i < end) {
      const QChar c = t[i++];
      // A backslash makes the next character literal, so an escaped quote does not close the item:
      // 'it\'s' gives it's.
      if (c == QLatin1Char('\\') && i < end) {
        item += t[i++];
      } else if (c == quote) {
        closed = true;
        break;
      } else {
        item += c;
      }
    }
    if (!closed) return std::nullopt;
    list << item;
    while (i < end && t[i].isSpace()) ++i;
    if (i >= end) break;
    if (t[i] != QLatin1Char(',')) return std::nullopt;
    afterComma = true;
    ++i;
  }
  return list;
}

QString SetupCommand::formatStringList(const QStringList& list) {
  QStringList quoted;
  for (QString item : list) {
    // Backslashes are doubled before the quotes are escaped; the other way round, the backslash
    // put before a quote would be doubled too and the quote would end the string.
    item.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    item.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    quoted << QLatin1Char('\'') + item + QLatin1Char('\'');
  }
  return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

std::optional<int> SetupCommand::shellMajorVersion(const QString& versionText) {
  // At most four digits are taken, so toInt() cannot overflow. GNOME Shell 43.9 gives 43.
  static const QRegularExpression version(QStringLiteral("GNOME Shell (\\d{1,4})"));
  const QRegularExpressionMatch match = version.match(versionText);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toInt();
}

QString SetupCommand::formFor(int shellMajor) {
  return shellMajor >= 45 ? QStringLiteral("modules") : QStringLiteral("legacy");
}

QString SetupCommand::extensionSource(const QString& executableDirectory) {
  for (const QString& relative : {QStringLiteral("share/paneward/gnome-shell"),
                                  QStringLiteral("../share/paneward/gnome-shell")}) {
    const QString folder = QDir::cleanPath(executableDirectory + QLatin1Char('/') + relative);
    // The legacy form's metadata file is the mark of a usable folder; the modules form is not
    // looked for here. The folder below the binary's own is tried first.
    if (QFileInfo::exists(folder + QStringLiteral("/legacy/") + QLatin1String(kUuid) +
                          QStringLiteral("/metadata.json")))
      return folder;
  }
  return {};
}

bool SetupCommand::desktopIsGnome() {
  // The variable is a list separated by colons: ubuntu:GNOME matches through its second part.
  // Whole parts are compared, without regard to case.
  return qEnvironmentVariable("XDG_CURRENT_DESKTOP")
      .split(QLatin1Char(':'))
      .contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
}

bool SetupCommand::onGnome() {
  // A named desktop settles the question, so with KDE named the answer is no even if gnome-shell
  // is installed.
  if (!qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP")) return desktopIsGnome();
  return !QStandardPaths::findExecutable(QStringLiteral("gnome-shell")).isEmpty();
}

QString SetupCommand::installFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/gnome-shell/extensions/") + QLatin1String(kUuid);
}

std::optional<QStringList> SetupCommand::enabledExtensions(QString* error) {
  const auto current = runTool(QStringLiteral("gsettings"),
                               {QStringLiteral("get"), QStringLiteral("org.gnome.shell"),
                                QStringLiteral("enabled-extensions")},
                               error);
  if (!current) return std::nullopt;
  auto list = parseStringList(*current);
  // runTool has set `error` if the tool failed; this covers a tool that worked but printed
  // something other than a list. A null `error` is accepted here, unlike in changeEnabled.
  if (!list && error) *error = QStringLiteral("cannot read org.gnome.shell enabled-extensions");
  return list;
}

// Goes through both settings in turn and stops at the first failure, so a change already made to
// the enabled list stays when the disabled one fails. `error` must not be null.
bool SetupCommand::changeEnabled(bool enable, QString* error) {
  const QString schema = QStringLiteral("org.gnome.shell");
  for (const QString& key :
       {QStringLiteral("enabled-extensions"), QStringLiteral("disabled-extensions")}) {
    const auto current =
        runTool(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, key}, error);
    if (!current) return false;
    auto list = parseStringList(*current);
    if (!list) {
      *error = QStringLiteral("cannot read %1 %2").arg(schema, key);
      return false;
    }
    const bool isEnabledKey = key == QLatin1String("enabled-extensions");
    // The uuid belongs in the enabled list when enabling and in neither list otherwise. Enabling
    // therefore also takes it off the disabled list, and removing clears it from both.
    const bool wanted = enable && isEnabledKey;
    const bool present = list->contains(QLatin1String(kUuid));
    // A list that is already right is not written, so repeated runs leave the setting alone and
    // add no duplicates.
    if (wanted == present) continue;
    if (wanted) {
      list->append(QLatin1String(kUuid));
    } else {
      list->removeAll(QLatin1String(kUuid));
    }
    if (!runTool(QStringLiteral("gsettings"),
                 {QStringLiteral("set"), schema, key, formatStringList(*list)}, error))
      return false;
  }
  return true;
}

int SetupCommand::setUp() {
  const QString source = extensionSource(QCoreApplication::applicationDirPath());
  if (source.isEmpty()) {
    say(stderr, QStringLiteral("paneward: cannot find the GNOME Shell extension beside %1")
                    .arg(QCoreApplication::applicationDirPath()));
    return 1;
  }
  QString error;
  const auto versionText =
      runTool(QStringLiteral("gnome-shell"), {QStringLiteral("--version")}, &error);
  const std::optional<int> major = versionText ? shellMajorVersion(*versionText) : std::nullopt;
  // Without a shell to ask (it is installed later), the form of today's shells.
  const QString form = formFor(major.value_or(45));
  const QString target = installFolder();
  // Written beside the old copy, then put in its place: a shell starting now reads one or
  // the other, never half of each.
  const QString fresh =
      target + QStringLiteral(".new-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
  const QString old = target + QStringLiteral(".old");
  // Clears what an earlier run may have left, since the rename below needs this name to be free.
  QDir(old).removeRecursively();
  // The order matters: the new copy is complete before the installed one is moved aside, and a
  // failed copy leaves the installed one untouched. On a first install there is nothing to move,
  // so that rename is skipped.
  if (!copyFiles(source + QLatin1Char('/') + form + QLatin1Char('/') + QLatin1String(kUuid), fresh,
                 &error) ||
      (QFileInfo::exists(target) && !QDir().rename(target, old)) || !QDir().rename(fresh, target)) {
    QDir(fresh).removeRecursively();
    say(stderr, QStringLiteral("paneward: cannot install the GNOME Shell extension in %1: %2")
                    .arg(target, error.isEmpty() ? QStringLiteral("rename failed") : error));
    return 1;
  }
  QDir(old).removeRecursively();
  // The files stay in place when this fails; the message gives the command that enables them by
  // hand, and the status is 1.
  if (!changeEnabled(true, &error)) {
    say(stderr, QStringLiteral("paneward: installed the GNOME Shell extension in %1, but cannot "
                               "enable it: %2. Enable it with: gnome-extensions enable %3")
                    .arg(target, error, QLatin1String(kUuid)));
    return 1;
  }
  say(stdout,
      QStringLiteral("Installed Paneward's GNOME Shell extension (%1 form) in %2 and enabled "
                     "it.\nNext: log out and log in again, on Wayland: GNOME Shell loads a "
                     "new extension only at login.")
          .arg(form == QLatin1String("modules") ? QStringLiteral("GNOME 45 and later")
                                                : QStringLiteral("GNOME 43-44"),
               target));
  return 0;
}

int SetupCommand::remove() {
  const QString target = installFolder();
  QString error;
  // The result is kept and not acted on yet, so the folder is removed even when the settings
  // cannot be changed; the failure is reported afterwards with status 1.
  const bool disabled = changeEnabled(false, &error);
  const bool existed = QFileInfo::exists(target);
  if (existed && !QDir(target).removeRecursively()) {
    say(stderr, QStringLiteral("paneward: cannot remove %1").arg(target));
    return 1;
  }
  if (!disabled) {
    say(stderr,
        QStringLiteral("paneward: %1the extension is still listed as enabled: %2")
            .arg(existed ? QStringLiteral("removed %1, but ").arg(target) : QString(), error));
    return 1;
  }
  say(stdout, existed
                  ? QStringLiteral("Disabled and removed Paneward's GNOME Shell extension (%1). "
                                   "GNOME Shell lets go of it at the next login.")
                        .arg(target)
                  : QStringLiteral("Paneward's GNOME Shell extension was not installed; it is "
                                   "not enabled either."));
  return 0;
}

int SetupCommand::run(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Drops the program name and the word setup.
  QStringList args = QCoreApplication::arguments().mid(2);
  // removeAll takes out each --remove, so giving it twice does no harm; whatever is left in the
  // list is unknown and refused.
  const bool removing = args.removeAll(QStringLiteral("--remove")) > 0;
  if (!args.isEmpty()) {
    say(stderr,
        QStringLiteral("paneward: unknown setup argument: %1\nusage: paneward setup [--remove]")
            .arg(args.join(QLatin1Char(' '))));
    return 2;
  }
  // Applies to --remove as well: on another desktop neither the folder nor the settings are
  // touched, and the status is 0.
  if (!onGnome()) {
    say(stdout,
        QStringLiteral("Nothing to set up: this desktop is not GNOME, and Paneward needs no "
                       "extension here."));
    return 0;
  }
  return removing ? remove() : setUp();
}
