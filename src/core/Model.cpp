/*
 * Holds the window states in memory, keyed by list, and keeps them in step with the store file,
 * which other programs may also change. Edits alter the shared state objects and are logged in
 * changes_; a save queues a snapshot on the writer, whose reports come back through takeReports. A
 * Written report clears the changes it covers, while a Changed report merges the other program's
 * file with the changes still pending. writable_ decides whether anything reaches the file, and
 * base_ holds the identity of the file version the memory is based on. Adding, editing or
 * replacing states does not write: the caller saves afterwards.
 */
#include "core/Model.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaObject>
#include <algorithm>

#include "archive/Gzip.h"
#include "archive/KeyedUnarchiver.h"
#include "archive/PropertyList.h"
#include "core/WindowState.h"
#include "platform/Platform.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "shortcuts/ShortcutText.h"
#include "system/Log.h"
#include "system/SupportDirectory.h"

namespace {

const QString kStoreFileName = QStringLiteral("keyEvents.data");

// One row of the built-in list; scale serves for both width and height.
struct DefaultState {
  const char* name;
  double scale;
  std::uint64_t keyCode;
};
// The order here is the order of the states in the defaults list. The last row, for example,
// becomes a centred state with scale 0.65 by 0.65 and key code 21 plus the option mask.
constexpr DefaultState kDefaultStates[] = {
    {"Full Screen", 1.0, 18},
    {"Centered Large", 0.9, 19},
    {"Centered Medium", 0.8, 20},
    {"Centered Small", 0.65, 21},
};
constexpr std::uint64_t kOptionKeyMask = 0x80000;

// How long the file must stay quiet after a change before it is read: a program writing
// it in place is done by then, and a burst of changes is read once.
constexpr int kCheckDelayMs = 300;

}  // namespace

// The order matters: the shortcut style and the timer are set up before the load, and the defaults
// are added after it, since the load clears every list. The defaults list can be missing after a
// first use, after a failed read, or because the file that was read lacks it.
Model::Model(FileAccess access)
    : access_(access),
      // The writer's reports are taken on this thread.
      writer_([this] {
        // The queued call defers the work to this object's event loop, so the writer's callback
        // touches no model state itself. With this object as context, Qt drops calls still pending
        // when the model is destroyed.
        QMetaObject::invokeMethod(
            this, [this] { takeReports(); }, Qt::QueuedConnection);
      }) {
  // The style is static, shared by everything that uses ShortcutText, so it is set once here and
  // again on each change of that one preference.
  ShortcutText::setShowsSymbols(preferences_.shortcutSymbols());
  connect(&preferences_, &Preferences::changed, this, [this](const QString& key) {
    if (key == QLatin1String(ShortcutSymbols))
      ShortcutText::setShowsSymbols(preferences_.shortcutSymbols());
  });
  // Starting a running timer restarts it, so every new file event pushes the check back by the
  // full delay. Events at 0 ms and 200 ms lead to one check at about 500 ms.
  checkTimer_.setSingleShot(true);
  checkTimer_.setInterval(kCheckDelayMs);
  connect(&checkTimer_, &QTimer::timeout, this, &Model::checkStoreFile);
  loadWindowStates();
  if (!windowStates_.contains(kDefaults)) {
    if (loadResult_ == LoadResult::NoFolder) {
      // Said once by the load's notice, not again as a failed save.
      windowStates_.insert(kDefaults, makeDefaultWindowStates());
      emit windowStatesChanged();
    } else {
      // This records a change, so a writable store gets its defaults written; a store that is not
      // writable forgets the change and keeps the list in memory.
      restoreDefaultWindowStates();
    }
  }
}

// The timer and the watcher go first so that no new check starts, then the flush waits for queued
// writes while every member their reports use still exists.
Model::~Model() {
  checkTimer_.stop();
  watcher_.reset();
  flush();
}

// With createFolders false the path is only worked out, and a read-only session leaves the disk
// untouched. An empty text means that there is no usable folder.
QString Model::storeFilePath(bool createFolders) {
  const QString dirName = QStringLiteral("Paneward");
  if (!createFolders) {
    const std::optional<QString> base =
        platform::Platform::current().folders().applicationSupportDirectory(false, nullptr);
    return base ? *base + QLatin1Char('/') + dirName + QLatin1Char('/') + kStoreFileName
                : QString();
  }
  const std::optional<QString> dir =
      SupportDirectory::applicationSupportDirectoryURLWithDirName(dirName);
  return dir ? *dir + QLatin1Char('/') + kStoreFileName : QString();
}

QString Model::userDefaultsPath() { return Preferences::path(); }

// Replaces everything in memory with the file's content. It ends in one of four ways: no folder,
// no file, a file that gave no states, or loaded states; each sets loadResult_ and writable_ and
// emits windowStatesChanged. Changes not queued for writing before the call are lost.
void Model::loadWindowStates() {
  // Queued writes must land before the file is read, or the load would bring back older content.
  // Their reports are then dropped, because they speak of the states about to be cleared.
  writer_.flush();
  writer_.takeReports();
  windowStates_.clear();
  loadNotice_.clear();
  noFolder_.clear();
  changes_.clear();
  orphans_.clear();
  rewrite_ = false;
  const QString path = storeFilePath(access_ != FileAccess::ReadOnly);
  path_ = path;
  if (path.isEmpty()) {
    // A file that could not be read must not be replaced later in the session, should
    // the folder come back: until the next load, saves write nothing.
    writable_ = false;
    loadResult_ = LoadResult::NoFolder;
    if (access_ != FileAccess::ReadOnly) reportNoFolder();
    emit windowStatesChanged();
    return;
  }
  if (access_ == FileAccess::ReadWrite) {
    // A write cut short by a crash or a kill leaves its temporary file; the file itself is
    // whole (the old content or the new), and the leftover goes.
    if (const int removed = StoreWriter::removeLeftovers(path); removed > 0) {
      Log::info(
          logcat::store(),
          QStringLiteral("Removed %1 unfinished temporary file(s) of %2").arg(removed).arg(path));
    }
  }
  const QFileInfo info(path);
  // QFileInfo::exists() is false for a symbolic link whose target is missing. Such a link does not
  // count as a first use and goes on to the read below.
  if (!info.exists() && !info.isSymLink()) {
    // First use: the defaults the constructor creates are written unless read-only.
    writable_ = access_ != FileAccess::ReadOnly;
    loadResult_ = LoadResult::NoFile;
    // An empty identity stands for "no file", so a file that appears later differs from the base.
    base_ = StoreFile::Identity{};
    if (writable_) writer_.adopt(path, base_);
    watchStoreFile();
    emit windowStatesChanged();
    return;
  }
  // Only the application replaces a file it found.
  writable_ = access_ == FileAccess::ReadWrite;
  StoreFile::Contents contents = StoreFile::read(path);
  const LoadResult result = contents.result == StoreFile::ReadResult::Loaded ? LoadResult::Loaded
                            : contents.result == StoreFile::ReadResult::Unreadable
                                ? LoadResult::Unreadable
                                : LoadResult::Damaged;
  loadResult_ = result;
  if (!contents.states) {
    // Content that cannot be decoded may be moved out of the way, but a file that could not be
    // opened or read stays, as does any file when access is not ReadWrite.
    if (result == LoadResult::Damaged && access_ == FileAccess::ReadWrite) {
      setAside(path, contents.error);
    } else {
      leaveAlone(path, contents.error, result);
    }
    // Still true only when setAside moved the file. The identity is taken again because the path
    // no longer leads to the file that was read.
    if (writable_) {
      base_ = StoreFile::identityOf(path);
      writer_.adopt(path, base_);
      watchStoreFile();
    }
    emit windowStatesChanged();
    return;
  }
  windowStates_ = std::move(*contents.states);
  base_ = contents.identity;
  if (writable_) writer_.adopt(path, base_);
  // A file in an older format, or compressed otherwise, is rewritten in the current one;
  // one that already is, is not written at all.
  rewrite_ = !contents.currentFormat;
  // With no changes recorded and rewrite_ false, the first call can do no more than drop empty
  // lists. If it drops some, rewrite_ is set so that the second call gets past the "nothing
  // changed" test and queues the trimmed states.
  if (saveWithoutNotice()) rewrite_ = true;
  if (rewrite_) saveWithoutNotice();
  watchStoreFile();
  emit windowStatesChanged();
}

// Reads a store without touching the model's own state. Both out parameters may be null, and the
// result is empty when the file gave no states.
std::optional<WindowStateDictionary> Model::readStoreFile(const QString& path, QString* error,
                                                          LoadResult* result) {
  StoreFile::Contents contents = StoreFile::read(path);
  if (error) *error = contents.error;
  if (result) {
    *result = contents.result == StoreFile::ReadResult::Loaded       ? LoadResult::Loaded
              : contents.result == StoreFile::ReadResult::Unreadable ? LoadResult::Unreadable
                                                                     : LoadResult::Damaged;
  }
  return std::move(contents.states);
}

// Tries to rename the damaged file. On success writable_ stays true and a new store can take its
// place; on failure the session turns to memory only.
void Model::setAside(const QString& path, const QString& why) {
  const QString target = StoreFile::moveAside(path, StoreFile::kDamagedInfix);
  if (!target.isEmpty()) {
    loadNotice_ =
        QStringLiteral("The window state store %1 could not be read (%2); it was moved to %3")
            .arg(path, why, target);
    Log::error(logcat::store(), loadNotice_);
    return;
  }
  // Never overwrite what could not be read: this session keeps its changes in memory.
  writable_ = false;
  loadNotice_ = QStringLiteral(
                    "The window state store %1 could not be read (%2) and could not be "
                    "moved aside; it is left in place and changes will not be saved")
                    .arg(path, why);
  Log::error(logcat::store(), loadNotice_);
}

// Ends saving for this session, so the defaults that the constructor adds next cannot overwrite
// the file.
void Model::leaveAlone(const QString& path, const QString& why, LoadResult result) {
  writable_ = false;
  if (result == LoadResult::Unreadable) {
    loadNotice_ = QStringLiteral(
                      "The window state store %1 cannot be read (%2); it is left as it is, "
                      "the default states are used and nothing will be saved")
                      .arg(path, why);
  } else {
    loadNotice_ =
        QStringLiteral("The window state store %1 could not be read (%2); it is left in place")
            .arg(path, why);
  }
  Log::error(logcat::store(), loadNotice_);
}

void Model::restoreDefaultWindowStates() {
  insertDefaultWindowStates();
  saveWithoutNotice();
  emit windowStatesChanged();
}

// The dictionary and the recorded change share one list object. Nothing is saved or announced
// here; both callers do that themselves.
void Model::insertDefaultWindowStates() {
  const WindowStateListPtr defaults = makeDefaultWindowStates();
  windowStates_.insert(kDefaults, defaults);
  StoreMerge::Change change;
  change.kind = StoreMerge::Change::Kind::RestoreDefaults;
  change.key = kDefaults;
  change.list = defaults;
  record(std::move(change));
}

// Builds new state objects at each call, so editing one defaults list does not alter a list made
// earlier.
WindowStateListPtr Model::makeDefaultWindowStates() {
  auto list = std::make_shared<WindowStateList>();
  for (const DefaultState& d : kDefaultStates) {
    auto state = WindowState::windowStateIsDefault(true, false);
    state->setWindowStateName(QString::fromLatin1(d.name));
    state->setWindowScale(Size{d.scale, d.scale});
    state->setCenterWindow(true);
    state->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(d.keyCode, kOptionKeyMask));
    list->push_back(state);
  }
  return list;
}

// A global state goes to the globals list even when it carries an application identifier. The same
// object added twice is listed twice, as there is no check for duplicates. Returns false, with
// nothing changed, for a null state or one with no list to go to.
bool Model::addWindowState(const std::shared_ptr<WindowState>& state) {
  if (!state) return false;
  QString key;
  if (state->isGlobal()) {
    key = kGlobals;
  } else if (!state->appBundleId().isEmpty()) {
    key = state->appBundleId();
  } else {
    Log::info(logcat::store(),
              QStringLiteral("Window state \"%1\" not added: it is not global and has no "
                             "application identifier")
                  .arg(state->windowStateName()));
    return false;
  }
  // operator[] creates a null entry for a key not seen before, hence the list made on the next
  // line.
  WindowStateListPtr& list = windowStates_[key];
  if (!list) list = std::make_shared<WindowStateList>();
  list->push_back(state);
  StoreMerge::Change change;
  change.kind = StoreMerge::Change::Kind::Add;
  change.key = key;
  change.state = state;
  record(std::move(change));
  emit windowStatesChanged();
  return true;
}

// Looks through all lists by object identity, not by content. A list emptied here is dropped by
// the save that follows, unless it is the defaults or the globals. The save and the signal happen
// even when nothing matched.
void Model::removeWindowState(const std::shared_ptr<WindowState>& state) {
  for (auto it = windowStates_.cbegin(); it != windowStates_.cend(); ++it) {
    if (!it.value() || !state) continue;
    if (std::find(it.value()->cbegin(), it.value()->cend(), state) == it.value()->cend()) continue;
    StoreMerge::Change change;
    change.kind = StoreMerge::Change::Kind::Remove;
    change.key = it.key();
    change.state = state;
    // Taken before the erase, as the merge needs to know what the state looked like when it was
    // removed.
    change.before = state->record();
    record(std::move(change));
    std::erase(*it.value(), state);
  }
  saveWithoutNotice();
  emit windowStatesChanged();
}

// Logged as a single ReplaceAll change, which later makes takeInChange skip the merge and keep the
// other program's file beside this one.
void Model::setWindowStates(WindowStateDictionary states) {
  windowStates_ = std::move(states);
  StoreMerge::Change change;
  change.kind = StoreMerge::Change::Kind::ReplaceAll;
  record(std::move(change));
  emit windowStatesChanged();
}

bool Model::holdsWindowState(const std::shared_ptr<WindowState>& state) const {
  return state && !listKeyOf(state).isNull();
}

// Gives the first list holding this very object; an equal copy does not count. A null text means
// it is in no list.
QString Model::listKeyOf(const std::shared_ptr<WindowState>& state) const {
  for (auto it = windowStates_.cbegin(); it != windowStates_.cend(); ++it) {
    const WindowStateListPtr& list = it.value();
    if (list && std::find(list->cbegin(), list->cend(), state) != list->cend()) return it.key();
  }
  return QString();
}

// Numbers rise by one and are not reused, which lets a write report say which changes it covers by
// one number.
void Model::record(StoreMerge::Change change) {
  change.number = ++lastChange_;
  changes_.push_back(std::move(change));
}

// Must run before the setter, because it stores the state's old values in the change. Returns true
// when the state is in no list but is a known orphan, left over from a merge; the caller hands
// that answer to afterEdit.
bool Model::beforeEdit(const std::shared_ptr<WindowState>& state) {
  const QString key = listKeyOf(state);
  if (!key.isNull()) {
    StoreMerge::Change change;
    change.kind = StoreMerge::Change::Kind::Edit;
    change.key = key;
    change.state = state;
    change.before = state->record();
    record(std::move(change));
    return false;
  }
  return std::any_of(orphans_.cbegin(), orphans_.cend(),
                     [&](const std::weak_ptr<WindowState>& o) { return o.lock() == state; });
}

// For an orphan, addWindowState records and announces the return, so this leaves early to avoid a
// second signal. A state that is neither listed nor an orphan is changed silently.
void Model::afterEdit(const std::shared_ptr<WindowState>& state, bool bringBack) {
  if (bringBack) {
    // Edited in a popover while another program's file dropped or changed it: the edit is
    // the user's, and it is kept beside the other version.
    std::erase_if(orphans_, [&](const std::weak_ptr<WindowState>& o) {
      return o.expired() || o.lock() == state;
    });
    Log::info(logcat::store(),
              QStringLiteral("Window state \"%1\" was edited after the store file changed "
                             "without it; it is kept")
                  .arg(state->windowStateName()));
    addWindowState(state);
    return;
  }
  if (holdsWindowState(state)) emit windowStatesChanged();
}

// The edit goes between beforeEdit and afterEdit, like the two setters below; a setter called
// directly on the state would leave no change to save or merge.
void Model::setWindowStateName(const std::shared_ptr<WindowState>& state, const QString& name) {
  if (!state) return;
  const bool bringBack = beforeEdit(state);
  state->setWindowStateName(name);
  afterEdit(state, bringBack);
}

void Model::setWindowStateKeyEvent(const std::shared_ptr<WindowState>& state,
                                   std::shared_ptr<CarbonKeyEvent> keyEvent) {
  if (!state) return;
  const bool bringBack = beforeEdit(state);
  state->setKeyEvent(std::move(keyEvent));
  afterEdit(state, bringBack);
}

// Both rectangles change under one recorded edit, and the two pictures are emptied with them, so
// no picture of the earlier capture stays with the new geometry.
void Model::recaptureWindowState(const std::shared_ptr<WindowState>& state,
                                 const Rect& originalWindowRect,
                                 const Rect& originalQuartzDisplayBounds) {
  if (!state) return;
  const bool bringBack = beforeEdit(state);
  state->setOriginalWindowRect(originalWindowRect);
  state->setOriginalQuartzDisplayBounds(originalQuartzDisplayBounds);
  state->setWindowStateImage(Image());
  state->setAppIconAndWindowStateImage(Image());
  afterEdit(state, bringBack);
}

// Signals only when empty lists were dropped; the edits themselves were announced when they were
// made.
void Model::save() {
  if (saveWithoutNotice()) emit windowStatesChanged();
}

// The result tells whether empty lists were dropped, not whether anything was written. The
// defaults and globals lists stay even when empty.
bool Model::saveWithoutNotice() {
  bool dropped = false;
  for (auto it = windowStates_.begin(); it != windowStates_.end();) {
    const bool kept = it.key() == kDefaults || it.key() == kGlobals;
    if (!kept && (!it.value() || it.value()->empty())) {
      it = windowStates_.erase(it);
      dropped = true;
    } else {
      ++it;
    }
  }
  if (!writable_) {
    // Nothing reaches the file this session; without a folder, the user hears of each save.
    if (loadResult_ == LoadResult::NoFolder && access_ != FileAccess::ReadOnly && !changes_.empty())
      reportNoFolder();
    changes_.clear();
    return dropped;
  }
  // Nothing changed since the last write: nothing to write.
  if (changes_.empty() && !rewrite_) return dropped;
  const QString path = storeFilePath();
  if (!path.isEmpty()) {
    // The writer gets plain records, so later edits do not alter a queued write. changes_ is kept
    // until the Written report arrives; after a failed write the next save therefore tries again.
    writer_.enqueue(path, snapshot(windowStates_), lastChange_);
    ++writesQueued_;
  }
  return dropped;
}

// Runs until a round of reports queues no further write. If a write finds a foreign change, the
// first round merges and queues the result, the second waits for that write, and the loop ends
// once its report queues nothing.
void Model::flush() {
  // A report may be a change another program made, whose join is written in turn.
  do {
    writer_.flush();
  } while (takeReports());
}

// Only asks the writer to look; the answer comes back as a report through takeReports.
void Model::checkStoreFile() {
  if (!writable_ || access_ != FileAccess::ReadWrite || path_.isEmpty()) return;
  writer_.check(path_);
}

void Model::watchStoreFile() {
  if (!writable_ || access_ != FileAccess::ReadWrite || path_.isEmpty()) return;
  if (!watcher_) {
    watcher_ = std::make_unique<QFileSystemWatcher>();
    // A burst of changes (ours, or another program's) is looked at once, when it is over.
    // A rename over the file ends the watch on the old inode: it is set again each time.
    const auto changed = [this] {
      watchStoreFile();
      checkTimer_.start();
    };
    connect(watcher_.get(), &QFileSystemWatcher::fileChanged, this, changed);
    connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, this, changed);
  }
  // The folder is watched as well as the file, because a file that does not exist yet, or was just
  // replaced, cannot be watched itself. The contains tests make repeated calls harmless.
  const QString folder = QFileInfo(path_).absolutePath();
  if (!watcher_->directories().contains(folder)) watcher_->addPath(folder);
  if (!watcher_->files().contains(path_) && QFileInfo::exists(path_)) watcher_->addPath(path_);
}

// Returns whether handling the reports queued a new write, not whether there were reports; flush
// relies on this to know when to stop.
bool Model::takeReports() {
  const std::uint64_t queued = writesQueued_;
  for (StoreWriter::Report& report : writer_.takeReports()) {
    if (report.kind == StoreWriter::Report::Kind::Changed) {
      takeInChange(report);
    } else {
      reportWrite(report);
    }
  }
  return writesQueued_ != queued;
}

void Model::tell(const QString& notice) {
  Log::error(logcat::store(), notice);
  emit storeNotice(notice);
}

// An empty noFolder_ marks the first call since a load, which sets the load notice. Later calls
// come from saves and emit saveFailed instead.
void Model::reportNoFolder() {
  if (noFolder_.isEmpty()) {
    // Said at the load, and repeated by each save.
    const QString file = storeFilePath(false);
    noFolder_ =
        file.isEmpty()
            ? QStringLiteral("there is no folder for application data")
            : QStringLiteral("the folder %1 could not be made").arg(QFileInfo(file).absolutePath());
    loadNotice_ = QStringLiteral(
                      "The window states cannot be saved: %1; the states saved in this "
                      "session are lost when Paneward quits")
                      .arg(noFolder_);
    Log::error(logcat::store(), loadNotice_);
    return;
  }
  lastSaveError_ = QStringLiteral(
                       "The window states could not be saved: %1; they are kept until Paneward "
                       "quits")
                       .arg(noFolder_);
  Log::error(logcat::store(), lastSaveError_);
  emit saveFailed(lastSaveError_);
}

// Handles a file version this session did not write. Unreadable content is ignored, or moved aside
// if a write ran into it; a version already taken in is skipped; after a ReplaceAll both files are
// kept; otherwise the two sets of states are merged.
void Model::takeInChange(StoreWriter::Report& report) {
  if (report.path != path_) return;
  if (!report.states) {
    if (!report.byWrite) {
      Log::info(logcat::store(),
                QStringLiteral("The window state store %1 was changed by another program and "
                               "does not read (%2); the states in use are kept")
                    .arg(report.path, report.error));
      return;
    }
    // About to be replaced: kept aside, and the session's states written.
    asideReason_ = report.error;
    writer_.enqueue(report.path, snapshot(windowStates_), lastChange_, StoreFile::kDamagedInfix,
                    report.identity);
    ++writesQueued_;
    return;
  }
  // Reported before a change this store has taken in already.
  if (report.identity == base_) return;
  if (StoreMerge::replacesAll(changes_)) {
    // Every list was replaced in this session: nothing to join; both files are kept.
    asideReason_.clear();
    writer_.enqueue(report.path, snapshot(windowStates_), lastChange_, StoreFile::kExternalInfix,
                    report.identity);
    ++writesQueued_;
    return;
  }
  StoreMerge::Result merged = StoreMerge::merge(windowStates_, *report.states, changes_);
  // The states that went, ours and theirs, are let go on the next turn of the loop, which
  // halves the time the loop is held with a large store; then only the orphans that
  // something still holds (a popover) are kept.
  QMetaObject::invokeMethod(
      this,
      [this, gone = std::exchange(windowStates_, std::move(merged.states)),
       theirs = std::move(report.states)]() mutable {
        // Both sets must go before the sweep, or an orphan held by nothing else would not have
        // expired yet.
        gone.clear();
        theirs.reset();
        std::erase_if(orphans_, [](const std::weak_ptr<WindowState>& o) { return o.expired(); });
      },
      Qt::QueuedConnection);
  orphans_.insert(orphans_.end(), merged.orphans.begin(), merged.orphans.end());
  // The base moves to their version before the save below, so the merged states are queued against
  // the file they were merged with.
  base_ = report.identity;
  writer_.adopt(report.path, base_);
  // Their file's format is theirs: it is rewritten only with a change.
  rewrite_ = false;
  // Taken before the defaults are inserted, since that records a change of its own and would make
  // the notice speak of unsaved changes when the user had none.
  const bool joined = !changes_.empty();
  if (!windowStates_.contains(kDefaults)) {
    // As at a start with such a file.
    insertDefaultWindowStates();
  }
  if (joined) {
    tell(QStringLiteral("The window state store %1 was changed by another program; its states "
                        "were loaded, and this session's changes not saved yet were made to "
                        "them again")
             .arg(report.path));
  } else {
    Log::info(logcat::store(),
              QStringLiteral("The window state store %1 was changed by another program; its "
                             "states were loaded")
                  .arg(report.path));
  }
  // Writes only if changes are pending; a plain reload leaves the other program's file as it is.
  saveWithoutNotice();
  emit windowStatesChanged();
  emit windowStatesReloaded();
}

void Model::reportWrite(const StoreWriter::Report& report) {
  if (report.kind == StoreWriter::Report::Kind::Written) {
    // Changes made while the write was under way must survive. If the snapshot was queued at
    // change 5 and change 6 came later, the report drops 1 to 5 and keeps 6 for the next save.
    std::erase_if(changes_, [&](const StoreMerge::Change& c) { return c.number <= report.change; });
    rewrite_ = false;
    if (report.path == path_) base_ = report.identity;
    if (!report.setAside.isEmpty()) {
      tell(asideReason_.isEmpty()
               ? QStringLiteral("The window state store %1 was replaced by another program "
                                "while this session replaced all its states; the other file "
                                "was kept as %2")
                     .arg(report.path, report.setAside)
               : QStringLiteral("The window state store %1 was changed by another program and "
                                "could not be read (%2); it was moved to %3, and this "
                                "session's states were saved")
                     .arg(report.path, asideReason_, report.setAside));
      asideReason_.clear();
    }
    // The recovery is announced only after a failure the user was told of.
    if (lastSaveError_.isEmpty()) return;
    lastSaveError_.clear();
    Log::info(logcat::store(),
              QStringLiteral("The window state store %1 was saved again").arg(report.path));
    emit saveErrorCleared();
    return;
  }
  // changes_ is left alone here, so the next save still has something to write.
  lastSaveError_ = QStringLiteral(
                       "The window states could not be saved to %1 (%2); the file keeps its "
                       "previous content")
                       .arg(report.path, report.error);
  Log::error(logcat::store(), lastSaveError_);
  emit saveFailed(lastSaveError_);
}

// Null for a null identifier and for one that has no list, so callers must test the result.
WindowStateListView Model::windowStatesForAppBundleId(const QString& bundleId) const {
  if (bundleId.isNull()) return nullptr;
  return windowStates_.value(bundleId);
}

// Null lists are passed on as null, so a reader has to test each value.
WindowStateViews Model::allWindowStates() const {
  WindowStateViews views;
  for (auto it = windowStates_.cbegin(); it != windowStates_.cend(); ++it)
    views.insert(it.key(), it.value());
  return views;
}

// Null when no key code is set in the preferences.
std::shared_ptr<CarbonKeyEvent> Model::moveToNextWindowKeyEvent() const {
  const std::optional<std::uint64_t> keyCode = preferences_.moveToNextWindowKeyCode();
  if (!keyCode) return nullptr;
  return CarbonKeyEvent::carbonEventWithKeyCode(*keyCode,
                                                preferences_.moveToNextWindowKeyModifiers());
}

bool Model::allowWindowStateShortcutsToMoveWindowNextDisplay() const {
  return preferences_.allowMoveWindow();
}

bool Model::setAllowsMoveWindow(bool allow) { return preferences_.setAllowMoveWindow(allow); }

// Copies the states into plain records. Null states are skipped, while a null or empty list keeps
// its key: a list of two states and a null gives two records.
StoreSnapshot Model::snapshot(const WindowStateDictionary& states) {
  StoreSnapshot out;
  out.reserve(static_cast<std::size_t>(states.size()));
  for (auto it = states.cbegin(); it != states.cend(); ++it) {
    std::vector<WindowStateRecord> records;
    if (it.value()) {
      records.reserve(it.value()->size());
      for (const std::shared_ptr<WindowState>& state : *it.value()) {
        if (state) records.push_back(state->record());
      }
    }
    out.emplace_back(it.key(), std::move(records));
  }
  return out;
}

ArchiveValue Model::archiveSnapshot(const WindowStateDictionary& states) {
  return StoreWriter::archiveRoot(snapshot(states));
}

// All or nothing: one bad key, list or element fails the whole archive, so a partly decoded store
// is never returned. The error text is set only on failure and only if asked for.
std::optional<WindowStateDictionary> Model::windowStatesFromArchive(const ArchiveValue& root,
                                                                    QString* error) {
  auto failed = [&](const QString& why) -> std::optional<WindowStateDictionary> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (root.type() != ArchiveValue::Type::Dictionary)
    return failed(QStringLiteral("the archive's root is not a dictionary"));
  WindowStateDictionary states;
  for (const auto& [key, value] : root.dictionaryValue()) {
    if (key.type() != ArchiveValue::Type::String)
      return failed(QStringLiteral("a list key is not text"));
    if (value.type() != ArchiveValue::Type::Array)
      return failed(QStringLiteral("the value under \"%1\" is not a list").arg(key.stringValue()));
    auto list = std::make_shared<WindowStateList>();
    for (const ArchiveValue& element : value.arrayValue()) {
      // The archive hands out const objects. The cast gives null for an object of another class,
      // and constness is removed below because the model edits its states in place.
      auto state = std::dynamic_pointer_cast<const WindowState>(element.objectValue());
      if (!state)
        return failed(QStringLiteral("the list \"%1\" holds something else than window states")
                          .arg(key.stringValue()));
      list->push_back(std::const_pointer_cast<WindowState>(state));
    }
    states.insert(key.stringValue(), list);
  }
  return states;
}
