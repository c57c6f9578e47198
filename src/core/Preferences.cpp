/*
 * Reads and writes named settings in one INI file, opening it through a short-lived QSettings
 * object for each access. The typed getters go through value() and name what an absent key means;
 * the setters end in write(), which compares, applies, syncs and then announces the changed keys
 * or puts the former values back. The only state held between calls is lastSaveError_, which
 * decides whether a good write also reports the recovery.
 */
#include "core/Preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "platform/Platform.h"
#include "system/Log.h"

namespace {

// The INI file keeps every value as text: a value equals the stored one when its text does.
bool same(const QVariant& stored, const QVariant& wanted) {
  // An invalid value stands for an absent key: removing an absent key is no change, while storing
  // an empty text under one is.
  if (stored.isValid() != wanted.isValid()) return false;
  return !stored.isValid() || stored.toString() == wanted.toString();
}

// write() runs this in both directions: with the wanted values, and after a failure with the
// former ones, where an invalid value removes a key that was not there before.
void applyChanges(QSettings& settings, const Preferences::Changes& changes) {
  for (const auto& [key, value] : changes) {
    if (value.isValid())
      settings.setValue(key, value);
    else
      settings.remove(key);
  }
}

// Why the file cannot be written, as far as the folders show it.
QString whyNotWritten(const QString& path, QSettings::Status status) {
  if (status == QSettings::FormatError) return QStringLiteral("it is not a settings file");
  // Climbs to the nearest existing ancestor, since a plain file there keeps every folder below it
  // from being made. For /a/b/c.conf with a plain file /a, /a/b does not exist, so the loop goes
  // on and names /a.
  for (QFileInfo folder(QFileInfo(path).absolutePath()); !folder.isRoot();
       folder.setFile(folder.absolutePath())) {
    if (folder.exists() && !folder.isDir())
      return QStringLiteral("%1 is not a folder").arg(folder.absoluteFilePath());
    if (folder.exists()) break;
  }
  if (QFileInfo(path).isDir()) return QStringLiteral("it is a folder");
  return QStringLiteral("it cannot be written");
}

}  // namespace

Preferences::Preferences(QObject* parent) : QObject(parent) {}

Preferences::~Preferences() = default;

QString Preferences::path() {
  return platform::Platform::current().folders().configDirectory() +
         QStringLiteral("/Paneward/Paneward.conf");
}

QVariant Preferences::value(const QString& key, const QVariant& defaultValue) const {
  return QSettings(path(), QSettings::IniFormat).value(key, defaultValue);
}

bool Preferences::contains(const QString& key) const {
  return QSettings(path(), QSettings::IniFormat).contains(key);
}

bool Preferences::write(const Changes& changes) {
  QSettings settings(path(), QSettings::IniFormat);
  Changes before;
  QStringList changedKeys;
  for (const auto& [key, value] : changes) {
    // An absent key is kept as an invalid variant, so the undo removes it instead of storing an
    // empty value.
    const QVariant stored = settings.contains(key) ? settings.value(key) : QVariant();
    before.append(qMakePair(key, stored));
    if (!same(stored, value) && !changedKeys.contains(key)) changedKeys.append(key);
  }
  // Returns before any sync, so an error left by an earlier write stays in lastSaveError_.
  if (changedKeys.isEmpty()) return true;
  applyChanges(settings, changes);
  // QSettings otherwise puts the write off, and status() would not yet tell whether the file took
  // the values.
  settings.sync();
  const QSettings::Status status = settings.status();
  if (status == QSettings::NoError) {
    if (!lastSaveError_.isEmpty()) {
      // Cleared before the signal, so a slot that asks lastSaveError() finds it empty.
      lastSaveError_.clear();
      Log::info(logcat::store(), QStringLiteral("The preferences %1 were saved again").arg(path()));
      emit saveErrorCleared();
    }
    for (const QString& key : changedKeys) emit changed(key);
    return true;
  }
  // Back to what the file holds, in the cache that later reads go through.
  applyChanges(settings, before);
  lastSaveError_ = QStringLiteral(
                       "The preferences could not be saved to %1 (%2); they keep their "
                       "previous values")
                       .arg(QDir::toNativeSeparators(path()), whyNotWritten(path(), status));
  Log::error(logcat::store(), lastSaveError_);
  emit saveFailed(lastSaveError_);
  return false;
}

bool Preferences::allowMoveWindow() const {
  return value(QLatin1String(AllowMoveWindow), false).toBool();
}

bool Preferences::setAllowMoveWindow(bool allow) {
  return setValue(QLatin1String(AllowMoveWindow), allow);
}

std::optional<std::uint64_t> Preferences::moveToNextWindowKeyCode() const {
  const QVariant code = value(QLatin1String(MoveToNextWindowKeyEventKeyCode));
  // Absence needs its own answer because 0 is returned as a key code like any other.
  if (!code.isValid()) return std::nullopt;
  bool ok = false;
  const qulonglong keyCode = code.toULongLong(&ok);
  if (!ok) return std::nullopt;
  return keyCode;
}

std::uint64_t Preferences::moveToNextWindowKeyModifiers() const {
  // Absent modifiers and a text that is not a number both give 0, no modifiers.
  return value(QLatin1String(MoveToNextWindowKeyEventKeyModifiers), 0).toULongLong();
}

bool Preferences::setMoveToNextWindowShortcut(std::optional<std::uint64_t> keyCode,
                                              std::uint64_t modifiers) {
  // Both keys go in one write, so they are stored, removed or undone together. The modifiers are
  // ignored when there is no key code.
  if (!keyCode) {
    return write({{QLatin1String(MoveToNextWindowKeyEventKeyCode), QVariant()},
                  {QLatin1String(MoveToNextWindowKeyEventKeyModifiers), QVariant()}});
  }
  return write({{QLatin1String(MoveToNextWindowKeyEventKeyCode), qulonglong(*keyCode)},
                {QLatin1String(MoveToNextWindowKeyEventKeyModifiers), qulonglong(modifiers)}});
}

bool Preferences::shortcutSymbols() const {
  return value(QLatin1String(ShortcutSymbols), false).toBool();
}

bool Preferences::setShortcutSymbols(bool symbols) {
  return setValue(QLatin1String(ShortcutSymbols), symbols);
}

QByteArray Preferences::carbonEventManagerKeyEvents() const {
  return value(QLatin1String(CarbonEventManagerKeyEvents)).toByteArray();
}

bool Preferences::setCarbonEventManagerKeyEvents(const QByteArray& data) {
  return setValue(QLatin1String(CarbonEventManagerKeyEvents), data);
}

bool Preferences::firstStartNoticeShown() const {
  return value(QLatin1String(FirstStartNoticeShown), false).toBool();
}

bool Preferences::setFirstStartNoticeShown(bool shown) {
  return setValue(QLatin1String(FirstStartNoticeShown), shown);
}
