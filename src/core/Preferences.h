#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

// User-defaults keys.
inline constexpr char AllowMoveWindow[] = "AllowMoveWindow";
inline constexpr char MoveToNextWindowKeyEventKeyCode[] = "MoveToNextWindowKeyEventKeyCode";
inline constexpr char MoveToNextWindowKeyEventKeyModifiers[] =
    "MoveToNextWindowKeyEventKeyModifiers";
inline constexpr char ShortcutSymbols[] = "ShortcutSymbols";
inline constexpr char CarbonEventManagerKeyEvents[] = "CarbonEventManagerKeyEvents";
inline constexpr char FirstStartNoticeShown[] = "FirstStartNoticeShown";

// The user defaults: one INI file in the per-user configuration folder (path()), the only
// code that opens it. Each read and write opens the file afresh, so that a change another
// process made is read and a failed write leaves no error behind for the next one. Every
// write is made at once, and every change that reaches the file is announced by changed(),
// once per key whose value changed.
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
  ~Preferences() override;

  static QString path();

  QVariant value(const QString& key, const QVariant& defaultValue = {}) const;
  bool contains(const QString& key) const;

  // Stores the changes and writes the file; true when it holds them now (also when it held
  // them already: then nothing is written).
  bool write(const Changes& changes);
  bool setValue(const QString& key, const QVariant& value) { return write({{key, value}}); }

  // Whether shortcuts of the window states may move a window to the next display.
  bool allowMoveWindow() const;
  bool setAllowMoveWindow(bool allow);
  // The recorded move-to-next-display shortcut: its key code (none when not recorded or not a
  // number) and modifier flags.
  std::optional<std::uint64_t> moveToNextWindowKeyCode() const;
  std::uint64_t moveToNextWindowKeyModifiers() const;
  // Records the move shortcut, or removes it when `keyCode` is none.
  bool setMoveToNextWindowShortcut(std::optional<std::uint64_t> keyCode, std::uint64_t modifiers);
  // Whether shortcuts are shown as the glyph text instead of modifier words.
  bool shortcutSymbols() const;
  bool setShortcutSymbols(bool symbols);
  // The hot-key registry's stored table (empty when none).
  QByteArray carbonEventManagerKeyEvents() const;
  bool setCarbonEventManagerKeyEvents(const QByteArray& data);
  // Whether the notice of the first start has been shown (it is shown once ever).
  bool firstStartNoticeShown() const;
  bool setFirstStartNoticeShown(bool shown);

  // The error of the last write when it failed; cleared by the next good one.
  const QString& lastSaveError() const { return lastSaveError_; }

 signals:
  // A key's value in the file changed (a removed key included).
  void changed(const QString& key);
  // A write failed; the file keeps its previous values. `error` names the file.
  void saveFailed(const QString& error);
  // A write succeeded after a failed one: lastSaveError() is empty again.
  void saveErrorCleared();

 private:
  QString lastSaveError_;
};
