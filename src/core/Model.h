#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "archive/ArchiveValue.h"
#include "core/Preferences.h"
#include "core/StoreFile.h"
#include "core/StoreMerge.h"
#include "core/StoreWriter.h"
#include "core/WindowStateList.h"
#include "geometry/Rect.h"

class Application;
class QFileSystemWatcher;
class CarbonKeyEvent;
class WindowState;

// The single store of all window states, grouped into lists, kept in the file
// keyEvents.data of the application's support folder (a gzip-compressed keyed archive),
// written in the background after each change. Also the owner of three user defaults.
//
// The store is the only code that changes its lists and the states they hold; every
// change is announced by windowStatesChanged(). A write that fails is reported on the
// main thread (one log line, lastSaveError(), saveFailed()); the file keeps its old content.
//
// The file is written only when something changed: a load of a file in the current format
// writes nothing, and neither does a save with no change since the last write.
//
// Another program may replace or change the file while the application runs (a restore
// from a backup, a sync tool). The application's store watches the file and its folder;
// a change is read and decoded on the writer's thread and swapped in here
// (windowStatesReloaded()). A write never replaces a version of the file that the store
// has not read: the change being saved, and every change of the session not written yet,
// are made again to the other program's states (StoreMerge has the policy), and the user
// is told (storeNotice()). A file that changed and does not read, or that another program
// put there while this session replaced all its lists, is moved aside before the write.
class Model : public QObject {
  Q_OBJECT

 public:
  static inline const QString kDefaults = QStringLiteral("defaults");
  static inline const QString kGlobals = QStringLiteral("globals");

  // How the store may touch its file.
  enum class FileAccess {
    // The application: a loaded file is rewritten at once, a damaged one is moved aside.
    ReadWrite,
    // A listing: an existing file is only read (never rewritten or moved aside); without
    // one, the default states are created and written, as at the application's first start.
    KeepExisting,
    // Nothing is ever written, moved or created.
    ReadOnly,
  };
  // What the last load found.
  enum class LoadResult {
    NoFolder,    // no support folder: nothing read, nothing will be written
    NoFile,      // no store file yet
    Loaded,      // the file was read
    Unreadable,  // the file exists but cannot be read (permissions, I/O): left alone
    Damaged,     // the file does not decode: moved aside, or left in place when not ReadWrite
  };

  // Loads the file, and creates the default states when it holds no "defaults" list.
  explicit Model(FileAccess access = FileAccess::ReadWrite);
  ~Model() override;  // waits for pending writes
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  void loadWindowStates();
  void restoreDefaultWindowStates();
  // The four built-in states ("Full Screen", "Centered Large", "Centered Medium",
  // "Centered Small" on Option-1..4), new each time.
  static WindowStateListPtr makeDefaultWindowStates();
  // Appends the state to its list ("globals", or its application's); does not save.
  // Refuses (and logs) a state that is neither global nor has an application identifier.
  bool addWindowState(const std::shared_ptr<WindowState>& state);
  // Removes that very state from every list holding it, then saves.
  void removeWindowState(const std::shared_ptr<WindowState>& state);
  // Drops empty application lists (a change, announced) and writes the file in the
  // background when anything changed since the last write.
  void save();
  // Waits until every save so far has reached the file, then reports its outcome (and
  // makes, and waits for, the write of a join with a file another program changed).
  void flush();
  // Asks the writer whether the file is still the version last read or written; another
  // one is loaded off the main thread and swapped in once read. The watch on the file
  // calls it a moment after the file or its folder changed.
  void checkStoreFile();

  // Edits of a state's fields, for the save and edit flows. None saves: the flow saves
  // when it finishes. Each announces windowStatesChanged() when the store holds the state.
  void setWindowStateName(const std::shared_ptr<WindowState>& state, const QString& name);
  // A null key event clears the shortcut. The caller re-installs the hot keys.
  void setWindowStateKeyEvent(const std::shared_ptr<WindowState>& state,
                              std::shared_ptr<CarbonKeyEvent> keyEvent);
  // A fresh capture: the window's frame and its display's bounds. The thumbnail and the
  // combined picture are dropped, to be made again from the new frame.
  void recaptureWindowState(const std::shared_ptr<WindowState>& state,
                            const Rect& originalWindowRect,
                            const Rect& originalQuartzDisplayBounds);
  // True when one of the lists holds that very state.
  bool holdsWindowState(const std::shared_ptr<WindowState>& state) const;

  // Read-only views of the lists: only the store changes them (a caller that wants another
  // order sorts a copy). Each view is the list itself, so it shows later changes.
  WindowStateViews allWindowStates() const;
  WindowStateListView defaultWindowStates() const { return windowStates_.value(kDefaults); }
  WindowStateListView globalWindowStates() const { return windowStates_.value(kGlobals); }
  WindowStateListView windowStatesForAppBundleId(const QString& bundleId) const;

  // A new key event for the recorded move-to-next-display shortcut, or null.
  std::shared_ptr<CarbonKeyEvent> moveToNextWindowKeyEvent() const;
  bool allowWindowStateShortcutsToMoveWindowNextDisplay() const;
  // False when the preferences file could not be written (reported by preferences()).
  bool setAllowsMoveWindow(bool allow);
  // The user defaults these three read and write.
  Preferences& preferences() { return preferences_; }
  const Preferences& preferences() const { return preferences_; }

  WindowStateViews windowStates() const { return allWindowStates(); }
  void setWindowStates(WindowStateDictionary states);

  FileAccess fileAccess() const { return access_; }
  LoadResult loadResult() const { return loadResult_; }
  // The notice of the last load when it found something wrong (with the path), else empty.
  const QString& loadNotice() const { return loadNotice_; }
  // False when this session's saves do not reach the file (see FileAccess and LoadResult).
  bool savesToFile() const { return writable_; }
  // The error of the last finished write when it failed; cleared by the next good write.
  const QString& lastSaveError() const { return lastSaveError_; }

  // The store file, or empty when there is no support folder. The folders are created
  // unless `createFolders` is false (a read-only store creates nothing).
  static QString storeFilePath(bool createFolders = true);
  // The user-defaults file (INI format) under the per-user configuration folder.
  static QString userDefaultsPath();

  // The lists and states by value, for writing on another thread.
  static StoreSnapshot snapshot(const WindowStateDictionary& states);
  // Conversions between the store's lists and the archive's root object. Reading fails
  // unless the value is a dictionary of lists of window states.
  static ArchiveValue archiveSnapshot(const WindowStateDictionary& states);
  static std::optional<WindowStateDictionary> windowStatesFromArchive(const ArchiveValue& root,
                                                                      QString* error);
  // Reads and decodes a store file, changing nothing; nothing, with `error` set, when it is
  // unusable. `result`, when given, tells an unreadable file (cannot be opened or read)
  // from a damaged one (read, but not a store), or is Loaded.
  static std::optional<WindowStateDictionary> readStoreFile(const QString& path, QString* error,
                                                            LoadResult* result = nullptr);

 signals:
  // The lists, or a state in them, changed (load, add, remove, restore, edits).
  void windowStatesChanged();
  // A write failed; the file keeps its previous content. `error` names the file.
  void saveFailed(const QString& error);
  // A write succeeded after a failed one: lastSaveError() is empty again.
  void saveErrorCleared();
  // The lists were replaced by those of the file another program changed (joined with the
  // session's unsaved changes): the states and their shortcuts may be new objects.
  void windowStatesReloaded();
  // Something about the file the user must know other than a failed write: another
  // program's change joined with the session's, or a file moved aside. Also logged.
  void storeNotice(const QString& notice);

 private:
  void setAside(const QString& path, const QString& why);
  void leaveAlone(const QString& path, const QString& why, LoadResult result);
  // save() without its change notice: true when it dropped an empty application list.
  bool saveWithoutNotice();
  // Takes the writer's reports in order; true when one of them queued another write.
  bool takeReports();
  void reportWrite(const StoreWriter::Report& report);
  // Takes in a file another program changed (and queues the write of a join).
  void takeInChange(StoreWriter::Report& report);
  void tell(const QString& notice);
  void reportNoFolder();
  // The session's changes since the last write, for a join with another program's file.
  void record(StoreMerge::Change change);
  // New default states in the "defaults" list, recorded as a restore for a later join.
  void insertDefaultWindowStates();
  // The key of the list holding the state, or a null text.
  QString listKeyOf(const std::shared_ptr<WindowState>& state) const;
  // Before an edit of the state's fields: recorded when the store holds it; true when it
  // is a state a reload dropped, which the edit then brings back.
  bool beforeEdit(const std::shared_ptr<WindowState>& state);
  void afterEdit(const std::shared_ptr<WindowState>& state, bool bringBack);
  void watchStoreFile();

  FileAccess access_;
  WindowStateDictionary windowStates_;
  // False when the last load had no support folder, found a file it must not replace
  // (unreadable, damaged and not moved aside, or any existing file unless ReadWrite), or
  // the store is read-only: the file on disk is then never overwritten this session.
  bool writable_ = true;
  LoadResult loadResult_ = LoadResult::NoFile;
  QString loadNotice_;
  QString lastSaveError_;
  Preferences preferences_;
  // Why a store without a folder cannot save, for its notices.
  QString noFolder_;
  std::vector<StoreMerge::Change> changes_;  // not in the file yet, oldest first
  std::uint64_t lastChange_ = 0;
  // The load's file is not in the current format (or lost an empty list): written once.
  bool rewrite_ = false;
  std::uint64_t writesQueued_ = 0;
  QString path_;              // the file of the last load
  StoreFile::Identity base_;  // the version of the file the lists derive from
  std::vector<std::weak_ptr<WindowState>> orphans_;
  QString asideReason_;  // why the file a pending write moves aside was not joined
  std::unique_ptr<QFileSystemWatcher> watcher_;
  QTimer checkTimer_;
  StoreWriter writer_;
};
