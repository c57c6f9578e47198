#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

// The user defaults the settings window and the store change: one INI file in the per-user
// configuration folder (UserDefaults::path()), written at once on every change.
//
// A write that does not reach the file is reported the way a failed store write is: one log
// line, lastSaveError(), saveFailed(). It is also undone in memory: the toolkit keeps unsaved
// values in a process-wide cache of the file and would read them back later as if stored,
// so afterwards value() answers what the file holds. Main thread only.
class Preferences : public QObject {
  Q_OBJECT

 public:
  // Keys with their new values, in order; an invalid value removes the key.
  using Changes = QList<QPair<QString, QVariant>>;

  explicit Preferences(QObject* parent = nullptr);

  static QString path();

  QVariant value(const QString& key, const QVariant& defaultValue = {}) const;
  bool contains(const QString& key) const;

  // Stores the changes and writes the file; true when it holds them now (also when it held
  // them already: then nothing is written).
  bool write(const Changes& changes);
  bool setValue(const QString& key, const QVariant& value) { return write({{key, value}}); }

  // The error of the last write when it failed; cleared by the next good one.
  const QString& lastSaveError() const { return lastSaveError_; }

 signals:
  // A write failed; the file keeps its previous values. `error` names the file.
  void saveFailed(const QString& error);
  // A write succeeded after a failed one: lastSaveError() is empty again.
  void saveErrorCleared();

 private:
  QString lastSaveError_;
};
