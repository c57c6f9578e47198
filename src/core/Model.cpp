#include "core/Model.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

Model::Model() {
  loadWindowStates();
  if (!windowStates_.contains(kDefaults)) restoreDefaultWindowStates();
}

Model::~Model() { writer_.flush(); }

QString Model::storeFilePath() {
  const std::optional<QString> dir =
      SupportDirectory::applicationSupportDirectoryURLWithDirName(QStringLiteral("Paneward"));
  return dir ? *dir + QLatin1Char('/') + kStoreFileName : QString();
}

QString Model::userDefaultsPath() {
  return platform::Platform::current().folders().configDirectory() +
         QStringLiteral("/Paneward/Paneward.conf");
}

void Model::loadWindowStates() {
  windowStates_.clear();
  const QString path = storeFilePath();
  if (path.isEmpty()) {
    // A file that could not be read must not be replaced later in the session, should
    // the folder come back: until the next load, saves write nothing.
    writable_ = false;
    return;
  }
  writable_ = true;
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return;
  QString why;
  std::optional<WindowStateDictionary> states = readStoreFile(path, &why);
  if (!states) {
    setAside(path, why);
    return;
  }
  windowStates_ = std::move(*states);
  // Rewrites the file in the current format and compression.
  save();
}

std::optional<WindowStateDictionary> Model::readStoreFile(const QString& path, QString* error) {
  auto failed = [&](const QString& why) -> std::optional<WindowStateDictionary> {
    if (error) *error = why;
    return std::nullopt;
  };
  QFile file(path);
  if (!QFileInfo(path).isFile()) return failed(QStringLiteral("not a regular file"));
  if (!file.open(QIODevice::ReadOnly)) return failed(file.errorString());
  if (file.size() > PropertyList::kMaxInputBytes)
    return failed(QStringLiteral("larger than 64 MiB"));
  const QByteArray bytes = file.read(PropertyList::kMaxInputBytes + 1);
  if (bytes.size() > PropertyList::kMaxInputBytes)
    return failed(QStringLiteral("larger than 64 MiB"));
  const Gzip::Inflated content = Gzip::inflateOrRaw(bytes);
  if (content.tooLarge) return failed(QStringLiteral("inflates to more than 64 MiB"));
  QString why;
  WindowState::registerArchiveClass();
  const std::optional<ArchiveValue> root =
      KeyedUnarchiver::unarchiveObjectWithData(content.bytes, &why);
  if (!root) return failed(why);
  return windowStatesFromArchive(*root, error);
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
    Log::error(
        logcat::store(),
        QStringLiteral("The window state store %1 could not be read (%2); it was moved to %3")
            .arg(path, why, target));
    return;
  }
  // Never overwrite what could not be read: this session keeps its changes in memory.
  writable_ = false;
  Log::error(logcat::store(),
             QStringLiteral("The window state store %1 could not be read (%2) and could not be "
                            "moved aside; it is left in place and changes will not be saved")
                 .arg(path, why));
}

void Model::restoreDefaultWindowStates() {
  auto list = std::make_shared<WindowStateList>();
  for (const DefaultState& d : kDefaultStates) {
    auto state = WindowState::windowStateIsDefault(true, false);
    state->setWindowStateName(QString::fromLatin1(d.name));
    state->setWindowScale(Size{d.scale, d.scale});
    state->setCenterWindow(true);
    state->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(d.keyCode, kOptionKeyMask));
    list->push_back(state);
  }
  windowStates_.insert(kDefaults, list);
  save();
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
  return true;
}

void Model::removeWindowState(const std::shared_ptr<WindowState>& state) {
  for (const WindowStateListPtr& list : std::as_const(windowStates_)) {
    if (list) std::erase(*list, state);
  }
  save();
}

void Model::save() {
  for (auto it = windowStates_.begin(); it != windowStates_.end();) {
    const bool kept = it.key() == kDefaults || it.key() == kGlobals;
    if (!kept && (!it.value() || it.value()->empty())) {
      it = windowStates_.erase(it);
    } else {
      ++it;
    }
  }
  if (!writable_) return;
  const QString path = storeFilePath();
  if (path.isEmpty()) return;
  writer_.enqueue(path, archiveSnapshot(windowStates_));
}

void Model::flush() { writer_.flush(); }

WindowStateListPtr Model::windowStatesForAppBundleId(const QString& bundleId) const {
  if (bundleId.isNull()) return nullptr;
  return windowStates_.value(bundleId);
}

std::shared_ptr<CarbonKeyEvent> Model::moveToNextWindowKeyEvent() const {
  QSettings settings(userDefaultsPath(), QSettings::IniFormat);
  const QVariant code = settings.value(QLatin1String(MoveToNextWindowKeyEventKeyCode));
  if (!code.isValid()) return nullptr;
  bool ok = false;
  const qulonglong keyCode = code.toULongLong(&ok);
  if (!ok) return nullptr;
  const qulonglong flags =
      settings.value(QLatin1String(MoveToNextWindowKeyEventKeyModifiers), 0).toULongLong();
  return CarbonKeyEvent::carbonEventWithKeyCode(keyCode, flags);
}

bool Model::allowWindowStateShortcutsToMoveWindowNextDisplay() const {
  QSettings settings(userDefaultsPath(), QSettings::IniFormat);
  return settings.value(kAllowMoveWindow, false).toBool();
}

void Model::setAllowsMoveWindow(bool allow) {
  QSettings settings(userDefaultsPath(), QSettings::IniFormat);
  settings.setValue(kAllowMoveWindow, allow);
}

ArchiveValue Model::archiveSnapshot(const WindowStateDictionary& states) {
  ArchiveValue::Dictionary entries;
  for (auto it = states.cbegin(); it != states.cend(); ++it) {
    ArchiveValue::Array list;
    if (it.value()) {
      for (const std::shared_ptr<WindowState>& state : *it.value()) {
        if (state) list.push_back(ArchiveValue::object(state->archiveSnapshot()));
      }
    }
    entries.emplace_back(ArchiveValue::string(it.key()), ArchiveValue::array(std::move(list)));
  }
  return ArchiveValue::dictionary(std::move(entries));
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
