#pragma once

#include <QMap>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "archive/ArchiveValue.h"
#include "core/StoreWriter.h"

class Application;
class CarbonKeyEvent;
class WindowState;

// User-defaults keys of the move-to-next-display shortcut.
inline constexpr char MoveToNextWindowKeyEventKeyCode[] = "MoveToNextWindowKeyEventKeyCode";
inline constexpr char MoveToNextWindowKeyEventKeyModifiers[] =
    "MoveToNextWindowKeyEventKeyModifiers";

using WindowStateList = std::vector<std::shared_ptr<WindowState>>;
using WindowStateListPtr = std::shared_ptr<WindowStateList>;
// List key ("defaults", "globals" or an application's bundle identifier) to its list.
using WindowStateDictionary = QMap<QString, WindowStateListPtr>;

// The single store of all window states, grouped into lists, kept in the file
// keyEvents.data of the application's support folder (a gzip-compressed keyed archive),
// written in the background after each change. Also the owner of three user defaults.
class Model {
 public:
  static inline const QString kDefaults = QStringLiteral("defaults");
  static inline const QString kGlobals = QStringLiteral("globals");

  // The store of the running Application, which owns it; none when no Application is
  // running. Never makes one.
  static std::shared_ptr<Model> instance();

  // Loads the file, and creates the default states when it holds no "defaults" list.
  Model();
  ~Model();  // waits for pending writes
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  void loadWindowStates();
  void restoreDefaultWindowStates();
  // Appends the state to its list ("globals", or its application's); does not save.
  // Refuses (and logs) a state that is neither global nor has an application identifier.
  bool addWindowState(const std::shared_ptr<WindowState>& state);
  // Removes that very state from every list holding it, then saves.
  void removeWindowState(const std::shared_ptr<WindowState>& state);
  // Drops empty application lists and writes the file in the background.
  void save();
  // Waits until every save so far has reached the file.
  void flush();

  WindowStateDictionary allWindowStates() const { return windowStates_; }
  WindowStateListPtr defaultWindowStates() const { return windowStates_.value(kDefaults); }
  WindowStateListPtr globalWindowStates() const { return windowStates_.value(kGlobals); }
  WindowStateListPtr windowStatesForAppBundleId(const QString& bundleId) const;

  // A new key event for the recorded move-to-next-display shortcut, or null.
  std::shared_ptr<CarbonKeyEvent> moveToNextWindowKeyEvent() const;
  bool allowWindowStateShortcutsToMoveWindowNextDisplay() const;
  void setAllowsMoveWindow(bool allow);

  const WindowStateDictionary& windowStates() const { return windowStates_; }
  void setWindowStates(WindowStateDictionary states) { windowStates_ = std::move(states); }

  // The store file, or empty when there is no support folder.
  static QString storeFilePath();
  // The user-defaults file (INI format) under the per-user configuration folder.
  static QString userDefaultsPath();

  // Conversions between the store's lists and the archive's root object. Reading fails
  // unless the value is a dictionary of lists of window states.
  static ArchiveValue archiveSnapshot(const WindowStateDictionary& states);
  static std::optional<WindowStateDictionary> windowStatesFromArchive(const ArchiveValue& root,
                                                                      QString* error);
  // Reads and decodes a store file; nothing, with `error` set, when it is unusable.
  static std::optional<WindowStateDictionary> readStoreFile(const QString& path, QString* error);

 private:
  // The Application publishes its store here while it runs (and clears it before the
  // store goes); the slot never owns it.
  friend class Application;
  static void setInstance(const std::shared_ptr<Model>& model);

  void setAside(const QString& path, const QString& why);

  WindowStateDictionary windowStates_;
  // False when the last load had no support folder, or could not move a damaged file out
  // of the way: the file on disk was not read, so it is never overwritten.
  bool writable_ = true;
  StoreWriter writer_;
};
