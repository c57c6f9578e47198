#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "archive/Codable.h"
#include "core/WindowStateFields.h"
#include "core/WindowStateNameRule.h"
#include "core/WindowStateRecord.h"
#include "system/Image.h"

class AccessibilityElement;
class CarbonEventManager;
class CarbonKeyEvent;
class KeyedUnarchiver;
class QuartzDisplay;

// A saved window placement: the captured frame with the bounds of the display it was on
// (custom states), or a fraction of the display (the four default states); a name, the
// application it belongs to, and an optional global shortcut, which the state owns.
// Once a state is held by the store, its fields change through the store (Model), which
// tells its listeners; the setters here are for states being built.
class WindowState : public std::enable_shared_from_this<WindowState>, public Codable {
 public:
  WindowState() = default;
  static std::shared_ptr<WindowState> windowStateIsDefault(bool isDefault, bool isGlobal);

  // A new state with the fields and shortcut of the record (the key event is new and unbound).
  static std::shared_ptr<WindowState> windowStateWithRecord(const WindowStateRecord& record);

  // Keyed archiving, both ways through one table of archive keys and fields. Reading
  // starts from a new state and takes each key present; a value of the wrong type fails
  // the read (through the unarchiver) and gives null.
  static std::shared_ptr<WindowState> initWithCoder(KeyedUnarchiver& coder);
  // Makes the class, and the key event it holds, known to the keyed unarchiver (once).
  static void registerArchiveClass();
  QStringList classChain() const override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  // The archived fields and the shortcut's numbers, by value: a snapshot for archiving on
  // another thread while this state changes.
  WindowStateRecord record() const;
  const WindowStateFields& fields() const { return fields_; }

  // Usage-event attributes describing the state.
  QVariantMap attributesForTracking() const;

  // Frame computation on a display, and writing it to a window.
  Rect getSizePositionForWindowElement(const std::shared_ptr<AccessibilityElement>& element,
                                       const std::shared_ptr<QuartzDisplay>& display) const;
  Rect getDefaultSizePositionForWindowElement(const std::shared_ptr<AccessibilityElement>& element,
                                              const std::shared_ptr<QuartzDisplay>& display) const;
  bool applyToWindowElement(const std::shared_ptr<AccessibilityElement>& element,
                            const std::shared_ptr<QuartzDisplay>& display) const;
  bool applyDefaultToWindowElement(const std::shared_ptr<AccessibilityElement>& element,
                                   const std::shared_ptr<QuartzDisplay>& display) const;

  // What a fired shortcut does with its state (the controller applies it to the focused
  // window). Main thread only.
  using KeyEventHandler = std::function<void(const std::shared_ptr<WindowState>& state)>;
  // The state's shortcut: installKeyEvent makes the state its key event's target, with
  // `pressed` as what a press does, and registers it with `registry`; uninstallKeyEvent takes
  // it out again. A state without a shortcut does nothing. onKeyEvent is the action a fired
  // shortcut performs: it hands the state to the handler it was installed with.
  void installKeyEvent(CarbonEventManager& registry, KeyEventHandler pressed);
  void uninstallKeyEvent(CarbonEventManager& registry);
  void onKeyEvent(const std::shared_ptr<CarbonKeyEvent>& event);

  // The state's pictures, made on first use and kept. The thumbnail: the display as a white
  // box with a black outline and the window as a grey-blue box in it.
  Image windowStateImage() const;
  // A custom state's thumbnail, 28 points wide and as tall as the captured display's
  // proportions ask, showing the captured frame as it is now (the box is fixed when made).
  Image windowStateImageForCustomState() const;
  // A default state's thumbnail, 28 × 16 points, showing the state's windowScale each time
  // it is drawn (while the state lives).
  Image windowStateImageForDefaultState() const;
  // The icon of the application appBundleId, 16 × 16 points; none (and asked again at the
  // next call) when there is no identifier, no such application or no icon for it.
  Image appIconImage() const;
  // The icon and the thumbnail side by side (PanewardUtils), or the bare thumbnail when
  // there is no icon; kept whatever it is.
  Image appIconAndWindowStateImage() const;
  // Setting none empties a cache: the picture is made again at its next use.
  void setWindowStateImage(const Image& image) { windowStateImage_ = image; }
  void setAppIconImage(const Image& image) { appIconImage_ = image; }
  void setAppIconAndWindowStateImage(const Image& image) { appIconAndWindowStateImage_ = image; }

  bool isDefault() const { return fields_.isDefault; }
  void setIsDefault(bool v) { fields_.isDefault = v; }
  bool isGlobal() const { return fields_.isGlobal; }
  void setIsGlobal(bool v) { fields_.isGlobal = v; }
  bool centerWindow() const { return fields_.centerWindow; }
  void setCenterWindow(bool v) { fields_.centerWindow = v; }
  bool prefersDisplay() const { return fields_.prefersDisplay; }
  void setPrefersDisplay(bool v) { fields_.prefersDisplay = v; }
  // Null QString stands for "none".
  const QString& appBundleId() const { return fields_.appBundleId; }
  void setAppBundleId(const QString& v) { fields_.appBundleId = v; }
  const QString& appName() const { return fields_.appName; }
  void setAppName(const QString& v) { fields_.appName = v; }
  const QString& windowStateName() const { return fields_.windowStateName; }
  // Kept by the name rule (WindowStateNameRule): hidden characters go, and a long name is
  // cut.
  void setWindowStateName(const QString& v) {
    fields_.windowStateName = WindowStateNameRule::sanitized(v);
  }
  const std::shared_ptr<CarbonKeyEvent>& keyEvent() const { return keyEvent_; }
  void setKeyEvent(std::shared_ptr<CarbonKeyEvent> v) { keyEvent_ = std::move(v); }
  Size windowScale() const { return fields_.windowScale; }
  void setWindowScale(Size v) { fields_.windowScale = v; }
  Rect originalWindowRect() const { return fields_.originalWindowRect; }
  void setOriginalWindowRect(const Rect& v) { fields_.originalWindowRect = v; }
  Rect originalQuartzDisplayBounds() const { return fields_.originalQuartzDisplayBounds; }
  void setOriginalQuartzDisplayBounds(const Rect& v) { fields_.originalQuartzDisplayBounds = v; }

 private:
  // Caches of the pictures: filling them does not change the state.
  mutable Image windowStateImage_;
  mutable Image appIconImage_;
  mutable Image appIconAndWindowStateImage_;
  WindowStateFields fields_;
  std::shared_ptr<CarbonKeyEvent> keyEvent_;
  KeyEventHandler pressed_;
};
