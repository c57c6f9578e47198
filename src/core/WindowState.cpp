#include "core/WindowState.h"

#include <mutex>
#include "geometry/GeometryText.h"

#include "archive/ArchiveClassRegistry.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "shortcuts/CarbonKeyEvent.h"

namespace {

const QString kPrefersDisplay = QStringLiteral("WindowState.PrefersDisplay");
const QString kIsGlobal = QStringLiteral("WindowState.IsGlobal");
const QString kAppBundleId = QStringLiteral("WindowState.AppBundleId");
const QString kAppName = QStringLiteral("WindowState.AppName");
const QString kOriginalWindowRect = QStringLiteral("WindowState.OriginalWindowRect");
const QString kOriginalQuartzDisplayBounds =
    QStringLiteral("WindowState.OriginalQuartzDisplayBounds");
const QString kWindowStateName = QStringLiteral("WindowState.WindowStateName");
const QString kIsDefault = QStringLiteral("WindowState.IsDefault");
const QString kCenterWindow = QStringLiteral("WindowState.CenterWindow");
const QString kWindowScale = QStringLiteral("WindowState.WindowScale");
const QString kKeyEvent = QStringLiteral("WindowState.KeyEvent");

void wrongType(KeyedUnarchiver& coder, const QString& key, const char* expected) {
  coder.failWithError(QStringLiteral("window state value for key (%1) is not %2")
                          .arg(key, QLatin1String(expected)));
}

bool decodeFlag(KeyedUnarchiver& coder, const QString& key) {
  const ArchiveValue v = coder.decodeObjectForKey(key);
  if (!v.isNull() && !v.isNumber()) wrongType(coder, key, "a number");
  return v.boolValue();
}

QString decodeText(KeyedUnarchiver& coder, const QString& key) {
  const ArchiveValue v = coder.decodeObjectForKey(key);
  if (!v.isNull() && v.type() != ArchiveValue::Type::String) wrongType(coder, key, "text");
  return v.stringValue();
}

Rect decodeRect(KeyedUnarchiver& coder, const QString& key) {
  const ArchiveValue v = coder.decodeObjectForKey(key);
  if (v.type() == ArchiveValue::Type::String) return NSRectFromString(v.stringValue());
  if (v.type() == ArchiveValue::Type::Geometry &&
      v.geometryValue().kind == ArchiveValue::GeometryKind::Rect)
    return v.geometryValue().rect;
  if (!v.isNull()) wrongType(coder, key, "rectangle text");
  return Rect();
}

Size decodeSize(KeyedUnarchiver& coder, const QString& key) {
  const ArchiveValue v = coder.decodeObjectForKey(key);
  if (v.type() == ArchiveValue::Type::Geometry &&
      v.geometryValue().kind == ArchiveValue::GeometryKind::Size)
    return v.geometryValue().rect.size;
  if (v.type() == ArchiveValue::Type::String) return NSSizeFromString(v.stringValue());
  if (!v.isNull()) wrongType(coder, key, "a boxed size");
  return Size();
}

}  // namespace

std::shared_ptr<WindowState> WindowState::windowStateIsDefault(bool isDefault, bool isGlobal) {
  auto state = std::make_shared<WindowState>();
  state->isDefault_ = isDefault;
  state->isGlobal_ = isGlobal;
  return state;
}

void WindowState::registerArchiveClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    CarbonKeyEvent::registerArchiveClass();
    ArchiveClassRegistry::shared().registerClass(
        QStringLiteral("WindowState"),
        [](KeyedUnarchiver& c) { return ArchiveValue::object(initWithCoder(c)); });
  });
}

std::shared_ptr<WindowState> WindowState::initWithCoder(KeyedUnarchiver& coder) {
  auto state = std::make_shared<WindowState>();
  state->prefersDisplay_ = decodeFlag(coder, kPrefersDisplay);
  state->isGlobal_ = decodeFlag(coder, kIsGlobal);
  state->appBundleId_ = decodeText(coder, kAppBundleId);
  state->appName_ = decodeText(coder, kAppName);
  state->originalWindowRect_ = decodeRect(coder, kOriginalWindowRect);
  state->originalQuartzDisplayBounds_ = decodeRect(coder, kOriginalQuartzDisplayBounds);
  state->windowStateName_ = decodeText(coder, kWindowStateName);
  state->isDefault_ = decodeFlag(coder, kIsDefault);
  state->centerWindow_ = decodeFlag(coder, kCenterWindow);
  state->windowScale_ = decodeSize(coder, kWindowScale);
  if (coder.containsValueForKey(kKeyEvent)) {
    const ArchiveValue v = coder.decodeObjectForKey(kKeyEvent);
    auto event = std::dynamic_pointer_cast<const CarbonKeyEvent>(v.objectValue());
    if (event) {
      state->keyEvent_ = std::const_pointer_cast<CarbonKeyEvent>(event);
    } else if (!v.isNull()) {
      wrongType(coder, kKeyEvent, "a key event");
    }
  }
  if (coder.failed()) return nullptr;
  return state;
}

QStringList WindowState::classChain() const {
  return {QStringLiteral("WindowState"), QStringLiteral("NSObject")};
}

void WindowState::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject(ArchiveValue::boolean(prefersDisplay_), kPrefersDisplay);
  coder.encodeObject(ArchiveValue::boolean(isGlobal_), kIsGlobal);
  coder.encodeObject(ArchiveValue::string(appBundleId_), kAppBundleId);
  coder.encodeObject(ArchiveValue::string(appName_), kAppName);
  coder.encodeObject(ArchiveValue::string(NSStringFromRect(originalWindowRect_)),
                     kOriginalWindowRect);
  coder.encodeObject(ArchiveValue::string(NSStringFromRect(originalQuartzDisplayBounds_)),
                     kOriginalQuartzDisplayBounds);
  coder.encodeObject(ArchiveValue::string(windowStateName_), kWindowStateName);
  coder.encodeObject(ArchiveValue::boolean(isDefault_), kIsDefault);
  coder.encodeObject(ArchiveValue::boolean(centerWindow_), kCenterWindow);
  coder.encodeObject(ArchiveValue::size(windowScale_), kWindowScale);
  if (keyEvent_) coder.encodeObject(ArchiveValue::object(keyEvent_), kKeyEvent);
}

std::shared_ptr<WindowState> WindowState::archiveSnapshot() const {
  auto copy = std::make_shared<WindowState>();
  copy->isDefault_ = isDefault_;
  copy->isGlobal_ = isGlobal_;
  copy->centerWindow_ = centerWindow_;
  copy->prefersDisplay_ = prefersDisplay_;
  copy->appBundleId_ = appBundleId_;
  copy->appName_ = appName_;
  copy->windowStateName_ = windowStateName_;
  copy->windowScale_ = windowScale_;
  copy->originalWindowRect_ = originalWindowRect_;
  copy->originalQuartzDisplayBounds_ = originalQuartzDisplayBounds_;
  if (keyEvent_) {
    copy->keyEvent_ =
        CarbonKeyEvent::carbonEventWithKeyCode(keyEvent_->keyCode(), keyEvent_->modifierFlags());
    copy->keyEvent_->setTag(keyEvent_->tag());
  }
  return copy;
}

QVariantMap WindowState::attributesForTracking() const {
  QVariantMap a;
  a.insert(QStringLiteral("IsDefault"), 0);
  a.insert(QStringLiteral("IsGlobal"), 0);
  a.insert(QStringLiteral("PrefersDisplay"), 0);
  if (!windowStateName_.isNull()) a.insert(QStringLiteral("WindowStateName"), windowStateName_);
  if (isDefault_) {
    a.insert(QStringLiteral("IsDefault"), 1);
    if (!windowStateName_.isNull())
      a.insert(QStringLiteral("DefaultShortcutName"), windowStateName_);
  }
  if (isGlobal_) a.insert(QStringLiteral("IsGlobal"), 1);
  if (prefersDisplay_) a.insert(QStringLiteral("PrefersDisplay"), 1);
  if (!appBundleId_.isNull()) a.insert(QStringLiteral("AppBundleId"), appBundleId_);
  if (!appName_.isNull()) a.insert(QStringLiteral("AppName"), appName_);
  if (keyEvent_) {
    // A failure while composing the text (the layout service, memory) is reported as
    // "Exception" rather than passed on to the caller.
    try {
      a.insert(QStringLiteral("KeyboardShortcut"), keyEvent_->presentableKeyboardShortcut());
    } catch (...) {
      a.insert(QStringLiteral("KeyboardShortcut"), QStringLiteral("Exception"));
    }
  }
  return a;
}
