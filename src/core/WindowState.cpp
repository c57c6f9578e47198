/*
 * Carries a window state between its live object, its keyed archive form, its by-value record and
 * the attributes reported for tracking. One table of keys and member pointers drives both
 * archiving directions, and overloads on the field's type choose the conversion. Wrong types met
 * while reading are gathered in the unarchiver and judged once at the end. The shortcut is a
 * separate object, so each path handles it apart from the plain fields.
 */
#include "core/WindowState.h"

#include <mutex>
#include <variant>

#include "geometry/GeometryText.h"

#include "archive/ArchiveClassRegistry.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "shortcuts/CarbonKeyEvent.h"

namespace {

const QString kKeyEvent = QStringLiteral("WindowState.KeyEvent");

// The archive form: each key with the field it holds, in the order written. The field's
// type decides how it is written and read (booleans as numbers, rectangles as rectangle
// text, the size boxed). The key event follows the table, written only when there is one.
using Field = std::variant<bool WindowStateFields::*, QString WindowStateFields::*,
                           Rect WindowStateFields::*, Size WindowStateFields::*>;
// The keys are made once, not for each state read or written.
struct ArchivedField {
  QString key;
  Field field;
};
// Each entry is both written and read, so a new field of a type listed above needs only a line
// here. Renaming a key makes values stored under the old one read as missing.
const ArchivedField kArchivedFields[] = {
    {QStringLiteral("WindowState.PrefersDisplay"), &WindowStateFields::prefersDisplay},
    {QStringLiteral("WindowState.IsGlobal"), &WindowStateFields::isGlobal},
    {QStringLiteral("WindowState.AppBundleId"), &WindowStateFields::appBundleId},
    {QStringLiteral("WindowState.AppName"), &WindowStateFields::appName},
    {QStringLiteral("WindowState.OriginalWindowRect"), &WindowStateFields::originalWindowRect},
    {QStringLiteral("WindowState.OriginalQuartzDisplayBounds"),
     &WindowStateFields::originalQuartzDisplayBounds},
    {QStringLiteral("WindowState.WindowStateName"), &WindowStateFields::windowStateName},
    {QStringLiteral("WindowState.IsDefault"), &WindowStateFields::isDefault},
    {QStringLiteral("WindowState.CenterWindow"), &WindowStateFields::centerWindow},
    {QStringLiteral("WindowState.WindowScale"), &WindowStateFields::windowScale},
};

// Only records the failure: the caller still assigns its output and the read goes on. The result
// is rejected at the end of initWithCoder.
void wrongType(KeyedUnarchiver& coder, const QString& key, const char* expected) {
  coder.failWithError(QStringLiteral("window state value for key (%1) is not %2")
                          .arg(key, QLatin1String(expected)));
}

// The overload is picked by the type of the visited member. A further field type needs an
// alternative in Field, an overload here and a decodeValue to match.
ArchiveValue encodeValue(bool v) { return ArchiveValue::boolean(v); }
ArchiveValue encodeValue(const QString& v) { return ArchiveValue::string(v); }
ArchiveValue encodeValue(const Rect& v) { return ArchiveValue::string(NSStringFromRect(v)); }
ArchiveValue encodeValue(Size v) { return ArchiveValue::size(v); }

// Null, which is what a missing key gives, is accepted in every decodeValue; only a value present
// with another type is a failure.
void decodeValue(const ArchiveValue& v, KeyedUnarchiver& coder, const QString& key, bool* out) {
  if (!v.isNull() && !v.isNumber()) wrongType(coder, key, "a number");
  *out = v.boolValue();
}

void decodeValue(const ArchiveValue& v, KeyedUnarchiver& coder, const QString& key, QString* out) {
  if (!v.isNull() && v.type() != ArchiveValue::Type::String) wrongType(coder, key, "text");
  *out = v.stringValue();
}

// Takes a boxed rectangle as well as the text that encodeValue writes. The text's content is not
// checked here: what NSRectFromString makes of it is the result.
void decodeValue(const ArchiveValue& v, KeyedUnarchiver& coder, const QString& key, Rect* out) {
  if (v.type() == ArchiveValue::Type::String) {
    *out = NSRectFromString(v.stringValue());
  } else if (v.type() == ArchiveValue::Type::Geometry &&
             v.geometryValue().kind == ArchiveValue::GeometryKind::Rect) {
    *out = v.geometryValue().rect;
  } else {
    if (!v.isNull()) wrongType(coder, key, "rectangle text");
    *out = Rect();
  }
}

// The boxed size is the form encodeValue writes; size text is accepted too.
void decodeValue(const ArchiveValue& v, KeyedUnarchiver& coder, const QString& key, Size* out) {
  if (v.type() == ArchiveValue::Type::Geometry &&
      v.geometryValue().kind == ArchiveValue::GeometryKind::Size) {
    *out = v.geometryValue().rect.size;
  } else if (v.type() == ArchiveValue::Type::String) {
    *out = NSSizeFromString(v.stringValue());
  } else {
    if (!v.isNull()) wrongType(coder, key, "a boxed size");
    *out = Size();
  }
}

}  // namespace

std::shared_ptr<WindowState> WindowState::windowStateIsDefault(bool isDefault, bool isGlobal) {
  auto state = std::make_shared<WindowState>();
  state->fields_.isDefault = isDefault;
  state->fields_.isGlobal = isGlobal;
  return state;
}

std::shared_ptr<WindowState> WindowState::windowStateWithRecord(const WindowStateRecord& record) {
  auto state = std::make_shared<WindowState>();
  state->fields_ = record.fields;
  if (record.keyEvent) {
    // A fresh key event is built from the numbers, so two states made from one record never share
    // a shortcut object. The tag is not part of that call and is set after it.
    state->keyEvent_ = CarbonKeyEvent::carbonEventWithKeyCode(record.keyEvent->keyCode,
                                                              record.keyEvent->modifierFlags);
    state->keyEvent_->setTag(record.keyEvent->tag);
  }
  return state;
}

// The key event is reduced to its numbers instead of copying the pointer, which would leave the
// record tied to an object that can still change.
WindowStateRecord WindowState::record() const {
  WindowStateRecord out{fields_, std::nullopt};
  if (keyEvent_) {
    out.keyEvent = WindowStateRecord::KeyEvent{keyEvent_->keyCode(), keyEvent_->modifierFlags(),
                                               keyEvent_->tag()};
  }
  return out;
}

void WindowState::registerArchiveClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A state's archive can contain a key event, so both classes are registered in the same single
    // run. Concurrent first callers wait until it has finished.
    CarbonKeyEvent::registerArchiveClass();
    ArchiveClassRegistry::shared().registerClass(
        QStringLiteral("WindowState"),
        [](KeyedUnarchiver& c) { return ArchiveValue::object(initWithCoder(c)); });
  });
}

std::shared_ptr<WindowState> WindowState::initWithCoder(KeyedUnarchiver& coder) {
  auto state = std::make_shared<WindowState>();
  for (const ArchivedField& entry : kArchivedFields) {
    const ArchiveValue v = coder.decodeObjectForKey(entry.key);
    // The visit turns the entry into a typed member pointer, and the type of the field's address
    // then selects decodeValue.
    std::visit([&](auto member) { decodeValue(v, coder, entry.key, &(state->fields_.*member)); },
               entry.field);
  }
  // A name from the file is held to the rule of names typed in: no hidden characters, and
  // no longer than a name can be.
  state->fields_.windowStateName = WindowStateNameRule::sanitized(state->fields_.windowStateName);
  // One lookup: a missing key reads as null, as nil does.
  const ArchiveValue v = coder.decodeObjectForKey(kKeyEvent);
  // The cast gives null both for a missing event and for an object of another class; the null test
  // below tells the two apart, and only the second is a failure.
  auto event = std::dynamic_pointer_cast<const CarbonKeyEvent>(v.objectValue());
  if (event) {
    // The state keeps the very object that was decoded, not a copy. The const is cast away because
    // the state holds its event as changeable.
    state->keyEvent_ = std::const_pointer_cast<CarbonKeyEvent>(event);
  } else if (!v.isNull()) {
    wrongType(coder, kKeyEvent, "a key event");
  }
  // Checked last, so the partly filled state is dropped whole and no caller receives one with some
  // fields missing.
  if (coder.failed()) return nullptr;
  return state;
}

// The class itself comes first, then its base. The first name has to stay equal to the one given
// to registerClass, by which the reader is found.
QStringList WindowState::classChain() const {
  return {QStringLiteral("WindowState"), QStringLiteral("NSObject")};
}

void WindowState::encodeWithCoder(KeyedArchiver& coder) const {
  for (const ArchivedField& entry : kArchivedFields) {
    std::visit([&](auto member) { coder.encodeObject(encodeValue(fields_.*member), entry.key); },
               entry.field);
  }
  // Without a shortcut the key is left out entirely, which initWithCoder reads back as null and
  // accepts.
  if (keyEvent_) coder.encodeObject(ArchiveValue::object(keyEvent_), kKeyEvent);
}

QVariantMap WindowState::attributesForTracking() const {
  QVariantMap a;
  // The three flags start at 0 so that their keys are present for every state; a later insert
  // under the same key replaces the value.
  a.insert(QStringLiteral("IsDefault"), 0);
  a.insert(QStringLiteral("IsGlobal"), 0);
  a.insert(QStringLiteral("PrefersDisplay"), 0);
  if (!fields_.windowStateName.isNull())
    a.insert(QStringLiteral("WindowStateName"), fields_.windowStateName);
  if (fields_.isDefault) {
    a.insert(QStringLiteral("IsDefault"), 1);
    // A default state's name appears under two keys: one named "Left" has it as WindowStateName
    // and as DefaultShortcutName. Null strings leave their keys out, while an empty but non-null
    // one is still inserted.
    if (!fields_.windowStateName.isNull())
      a.insert(QStringLiteral("DefaultShortcutName"), fields_.windowStateName);
  }
  if (fields_.isGlobal) a.insert(QStringLiteral("IsGlobal"), 1);
  if (fields_.prefersDisplay) a.insert(QStringLiteral("PrefersDisplay"), 1);
  if (!fields_.appBundleId.isNull()) a.insert(QStringLiteral("AppBundleId"), fields_.appBundleId);
  if (!fields_.appName.isNull()) a.insert(QStringLiteral("AppName"), fields_.appName);
  if (keyEvent_) {
    // A failure while composing the text (the layout service, memory) is reported as
    // "Exception" rather than passed on to the caller.
    try {
      // The text is composed before insert is entered, so a throw leaves no half-made entry and
      // the handler's value is the only one.
      a.insert(QStringLiteral("KeyboardShortcut"), keyEvent_->presentableKeyboardShortcut());
    } catch (...) {
      a.insert(QStringLiteral("KeyboardShortcut"), QStringLiteral("Exception"));
    }
  }
  return a;
}
