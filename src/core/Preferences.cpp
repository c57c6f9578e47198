#include "core/Preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "system/Log.h"
#include "system/UserDefaults.h"

namespace {

// The INI file keeps every value as text: a value equals the stored one when its text does.
bool same(const QVariant& stored, const QVariant& wanted) {
  if (stored.isValid() != wanted.isValid()) return false;
  return !stored.isValid() || stored.toString() == wanted.toString();
}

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

QString Preferences::path() { return UserDefaults::path(); }

QVariant Preferences::value(const QString& key, const QVariant& defaultValue) const {
  return QSettings(path(), QSettings::IniFormat).value(key, defaultValue);
}

bool Preferences::contains(const QString& key) const {
  return QSettings(path(), QSettings::IniFormat).contains(key);
}

bool Preferences::write(const Changes& changes) {
  QSettings settings(path(), QSettings::IniFormat);
  Changes before;
  bool changed = false;
  for (const auto& [key, value] : changes) {
    const QVariant stored = settings.contains(key) ? settings.value(key) : QVariant();
    before.append(qMakePair(key, stored));
    changed = changed || !same(stored, value);
  }
  if (!changed) return true;
  applyChanges(settings, changes);
  settings.sync();
  const QSettings::Status status = settings.status();
  if (status == QSettings::NoError) {
    if (!lastSaveError_.isEmpty()) {
      lastSaveError_.clear();
      Log::info(logcat::store(), QStringLiteral("The preferences %1 were saved again").arg(path()));
      emit saveErrorCleared();
    }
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
