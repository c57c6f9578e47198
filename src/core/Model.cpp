#include "core/Model.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSettings>
#include <algorithm>

#include "archive/Gzip.h"
#include "archive/KeyedUnarchiver.h"
#include "archive/PropertyList.h"
#include "core/WindowState.h"
#include "platform/Platform.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "system/Log.h"
#include "system/SupportDirectory.h"

namespace {

const QString kAllowMoveWindow = QStringLiteral("AllowMoveWindow");
const QString kStoreFileName = QStringLiteral("keyEvents.data");

// Not owning: the store lives exactly as long as its Application keeps it.
std::weak_ptr<Model>& instanceSlot() {
  static std::weak_ptr<Model> slot;
  return slot;
}

struct DefaultState {
  const char* name;
  double scale;
  std::uint64_t keyCode;
};
constexpr DefaultState kDefaultStates[] = {
    {"Full Screen", 1.0, 18},
    {"Centered Large", 0.9, 19},
    {"Centered Medium", 0.8, 20},
    {"Centered Small", 0.65, 21},
};
constexpr std::uint64_t kOptionKeyMask = 0x80000;

}  // namespace

std::shared_ptr<Model> Model::instance() { return instanceSlot().lock(); }

void Model::setInstance(const std::shared_ptr<Model>& model) { instanceSlot() = model; }

Model::Model(FileAccess access)
    : access_(access),
      // The writer reports each finished write; the report is taken on this thread.
      writer_([this] {
        QMetaObject::invokeMethod(
            this, [this] { reportWrite(); }, Qt::QueuedConnection);
      }) {
  loadWindowStates();
  if (!windowStates_.contains(kDefaults)) restoreDefaultWindowStates();
}

Model::~Model() {
  writer_.flush();
  reportWrite();
}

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

QString Model::userDefaultsPath() {
  return platform::Platform::current().folders().configDirectory() +
         QStringLiteral("/Paneward/Paneward.conf");
}

void Model::loadWindowStates() {
  windowStates_.clear();
  loadNotice_.clear();
  const QString path = storeFilePath(access_ != FileAccess::ReadOnly);
  if (path.isEmpty()) {
    // A file that could not be read must not be replaced later in the session, should
    // the folder come back: until the next load, saves write nothing.
    writable_ = false;
    loadResult_ = LoadResult::NoFolder;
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
  if (!info.exists() && !info.isSymLink()) {
    // First use: the defaults the constructor creates are written unless read-only.
    writable_ = access_ != FileAccess::ReadOnly;
    loadResult_ = LoadResult::NoFile;
    emit windowStatesChanged();
    return;
  }
  // Only the application replaces a file it found.
  writable_ = access_ == FileAccess::ReadWrite;
  QString why;
  LoadResult result = LoadResult::Damaged;
  std::optional<WindowStateDictionary> states = readStoreFile(path, &why, &result);
  loadResult_ = result;
  if (!states) {
    if (result == LoadResult::Damaged && access_ == FileAccess::ReadWrite) {
      setAside(path, why);
    } else {
      leaveAlone(path, why, result);
    }
    emit windowStatesChanged();
    return;
  }
  windowStates_ = std::move(*states);
  // Rewrites the file in the current format and compression (ReadWrite only).
  saveWithoutNotice();
  emit windowStatesChanged();
}

std::optional<WindowStateDictionary> Model::readStoreFile(const QString& path, QString* error,
                                                          LoadResult* result) {
  auto failed = [&](LoadResult kind, const QString& why) -> std::optional<WindowStateDictionary> {
    if (error) *error = why;
    if (result) *result = kind;
    return std::nullopt;
  };
  auto damaged = [&](const QString& why) { return failed(LoadResult::Damaged, why); };
  QFile file(path);
  if (!QFileInfo(path).isFile()) return damaged(QStringLiteral("not a regular file"));
  // A file that cannot be opened or read is not damaged: it may well be fine, and is
  // never taken for garbage.
  if (!file.open(QIODevice::ReadOnly)) return failed(LoadResult::Unreadable, file.errorString());
  if (file.size() > PropertyList::kMaxInputBytes)
    return damaged(QStringLiteral("larger than 64 MiB"));
  const QByteArray bytes = file.read(PropertyList::kMaxInputBytes + 1);
  if (file.error() != QFileDevice::NoError)
    return failed(LoadResult::Unreadable, file.errorString());
  if (bytes.size() > PropertyList::kMaxInputBytes)
    return damaged(QStringLiteral("larger than 64 MiB"));
  const Gzip::Inflated content = Gzip::inflateOrRaw(bytes);
  if (content.tooLarge) return damaged(QStringLiteral("inflates to more than 64 MiB"));
  QString why;
  WindowState::registerArchiveClass();
  const std::optional<ArchiveValue> root =
      KeyedUnarchiver::unarchiveObjectWithData(content.bytes, &why);
  if (!root) return damaged(why);
  std::optional<WindowStateDictionary> states = windowStatesFromArchive(*root, &why);
  if (!states) return damaged(why);
  if (result) *result = LoadResult::Loaded;
  return states;
}

void Model::setAside(const QString& path, const QString& why) {
  const QString stamp =
      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
  const QString base = path + QStringLiteral(".damaged-") + stamp;
  QString target = base;
  for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
    target = base + QLatin1Char('-') + QString::number(n);
  }
  if (QDir().rename(path, target)) {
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
  windowStates_.insert(kDefaults, makeDefaultWindowStates());
  saveWithoutNotice();
  emit windowStatesChanged();
}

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
  WindowStateListPtr& list = windowStates_[key];
  if (!list) list = std::make_shared<WindowStateList>();
  list->push_back(state);
  emit windowStatesChanged();
  return true;
}

void Model::removeWindowState(const std::shared_ptr<WindowState>& state) {
  for (const WindowStateListPtr& list : std::as_const(windowStates_)) {
    if (list) std::erase(*list, state);
  }
  saveWithoutNotice();
  emit windowStatesChanged();
}

void Model::setWindowStates(WindowStateDictionary states) {
  windowStates_ = std::move(states);
  emit windowStatesChanged();
}

bool Model::holdsWindowState(const std::shared_ptr<WindowState>& state) const {
  if (!state) return false;
  return std::any_of(
      windowStates_.cbegin(), windowStates_.cend(), [&](const WindowStateListPtr& list) {
        return list && std::find(list->cbegin(), list->cend(), state) != list->cend();
      });
}

void Model::setWindowStateName(const std::shared_ptr<WindowState>& state, const QString& name) {
  if (!state) return;
  state->setWindowStateName(name);
  if (holdsWindowState(state)) emit windowStatesChanged();
}

void Model::setWindowStateKeyEvent(const std::shared_ptr<WindowState>& state,
                                   std::shared_ptr<CarbonKeyEvent> keyEvent) {
  if (!state) return;
  state->setKeyEvent(std::move(keyEvent));
  if (holdsWindowState(state)) emit windowStatesChanged();
}

void Model::recaptureWindowState(const std::shared_ptr<WindowState>& state,
                                 const Rect& originalWindowRect,
                                 const Rect& originalQuartzDisplayBounds) {
  if (!state) return;
  state->setOriginalWindowRect(originalWindowRect);
  state->setOriginalQuartzDisplayBounds(originalQuartzDisplayBounds);
  state->setWindowStateImage(Image());
  state->setAppIconAndWindowStateImage(Image());
  if (holdsWindowState(state)) emit windowStatesChanged();
}

void Model::save() {
  if (saveWithoutNotice()) emit windowStatesChanged();
}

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
  if (!writable_) return dropped;
  const QString path = storeFilePath();
  if (!path.isEmpty()) writer_.enqueue(path, snapshot(windowStates_));
  return dropped;
}

void Model::flush() {
  writer_.flush();
  reportWrite();
}

void Model::reportWrite() {
  const std::optional<StoreWriter::Outcome> outcome = writer_.takeOutcome();
  if (!outcome) return;
  if (outcome->error.isEmpty()) {
    if (lastSaveError_.isEmpty()) return;
    lastSaveError_.clear();
    Log::info(logcat::store(),
              QStringLiteral("The window state store %1 was saved again").arg(outcome->path));
    emit saveErrorCleared();
    return;
  }
  lastSaveError_ = QStringLiteral(
                       "The window states could not be saved to %1 (%2); the file keeps its "
                       "previous content")
                       .arg(outcome->path, outcome->error);
  Log::error(logcat::store(), lastSaveError_);
  emit saveFailed(lastSaveError_);
}

WindowStateListPtr Model::windowStatesForAppBundleId(const QString& bundleId) const {
  if (bundleId.isNull()) return nullptr;
  return windowStates_.value(bundleId);
}

std::shared_ptr<CarbonKeyEvent> Model::moveToNextWindowKeyEvent() const {
  const QVariant code = preferences_.value(QLatin1String(MoveToNextWindowKeyEventKeyCode));
  if (!code.isValid()) return nullptr;
  bool ok = false;
  const qulonglong keyCode = code.toULongLong(&ok);
  if (!ok) return nullptr;
  const qulonglong flags =
      preferences_.value(QLatin1String(MoveToNextWindowKeyEventKeyModifiers), 0).toULongLong();
  return CarbonKeyEvent::carbonEventWithKeyCode(keyCode, flags);
}

bool Model::allowWindowStateShortcutsToMoveWindowNextDisplay() const {
  return preferences_.value(kAllowMoveWindow, false).toBool();
}

bool Model::setAllowsMoveWindow(bool allow) {
  return preferences_.setValue(kAllowMoveWindow, allow);
}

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
