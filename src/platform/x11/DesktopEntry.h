#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace platform::x11 {

// One installed desktop entry (the [Desktop Entry] group of a .desktop file).
class DesktopEntry {
 public:
  // Parses the file; none when it is unreadable, too large or not a desktop entry.
  static std::optional<DesktopEntry> load(const QString& path, const QString& id);
  static std::optional<DesktopEntry> parse(const QByteArray& content, const QString& path,
                                           const QString& id);

  const QString& path() const { return path_; }
  // The desktop-file id ("org.example.App.desktop" for applications/org/example/App... ).
  const QString& id() const { return id_; }
  // The id without ".desktop": the application identifier.
  QString identifier() const;
  QString value(const QString& key) const { return values_.value(key); }
  // The key's value in the best matching locale ("Name[de_DE]", "Name[de]", "Name").
  QString localizedValue(const QString& key, const QString& locale) const;
  bool hidden() const;

  // The program and arguments of Exec, split by the desktop-entry quoting rules, with the
  // field codes expanded for a launch without files. Empty when Exec is missing or invalid,
  // or when the expansion would pass kMaxCommandLine.
  QStringList execArguments(const QString& locale) const;
  // The longest command line execArguments() gives, in UTF-16 units over all arguments: the
  // field codes %c, %k and %i repeat text of the entry, so a short Exec could otherwise ask
  // for gigabytes.
  static constexpr qsizetype kMaxCommandLine = 256 * 1024;
  // Splits an Exec value (already unescaped as a string value) into arguments; none when
  // the quoting is broken.
  static std::optional<QStringList> splitExec(const QString& exec);

 private:
  QString path_;
  QString id_;
  QHash<QString, QString> values_;
};

// The desktop entries under $XDG_DATA_HOME and $XDG_DATA_DIRS, read again when a folder
// changed; the first entry of an id wins, as the search path orders them.
class DesktopEntries {
 public:
  const DesktopEntry* byId(const QString& id);
  // By StartupWMClass equal to the WM_CLASS class or instance, else by a file name equal
  // to either, case-insensitively.
  const DesktopEntry* byWmClass(const QString& instance, const QString& wmClass);
  const DesktopEntry* byPath(const QString& path);
  static QStringList searchFolders();

 private:
  void refresh();
  const DesktopEntry* findByWmClass(const QString& instance, const QString& wmClass) const;
  std::vector<DesktopEntry> entries_;
  QHash<QString, std::size_t> byId_;
  // Answers of byWmClass (the entry's index, or -1 for none) until the entries are read again.
  QHash<QString, qsizetype> byWmClass_;
  QStringList folders_;
  QList<qint64> stamps_;  // the folders' modification times, -1 for a missing one
};

}  // namespace platform::x11
