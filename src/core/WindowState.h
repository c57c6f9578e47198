#pragma once

#include <QImage>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "archive/Codable.h"
#include "geometry/Rect.h"
#include "geometry/Size.h"

class AccessibilityElement;
class CarbonKeyEvent;
class KeyedUnarchiver;
class QuartzDisplay;

// A saved window placement: the captured frame with the bounds of the display it was on
// (custom states), or a fraction of the display (the four default states); a name, the
// application it belongs to, and an optional global shortcut, which the state owns.
class WindowState : public std::enable_shared_from_this<WindowState>, public Codable {
 public:
  WindowState() = default;
  static std::shared_ptr<WindowState> windowStateIsDefault(bool isDefault, bool isGlobal);

  // Keyed archiving. Reading starts from a new state and takes each key present; a value
  // of the wrong type fails the read (through the unarchiver) and gives null.
  static std::shared_ptr<WindowState> initWithCoder(KeyedUnarchiver& coder);
  // Makes the class, and the key event it holds, known to the keyed unarchiver (once).
  static void registerArchiveClass();
  QStringList classChain() const override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  // A new state holding a copy of the archived fields (and of the key event's), for
  // archiving on another thread while this one changes.
  std::shared_ptr<WindowState> archiveSnapshot() const;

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

  const QImage& windowStateImage() const { return windowStateImage_; }
  void setWindowStateImage(const QImage& image) { windowStateImage_ = image; }
  const QImage& appIconImage() const { return appIconImage_; }
  void setAppIconImage(const QImage& image) { appIconImage_ = image; }
  const QImage& appIconAndWindowStateImage() const { return appIconAndWindowStateImage_; }
  void setAppIconAndWindowStateImage(const QImage& image) { appIconAndWindowStateImage_ = image; }

  bool isDefault() const { return isDefault_; }
  void setIsDefault(bool v) { isDefault_ = v; }
  bool isGlobal() const { return isGlobal_; }
  void setIsGlobal(bool v) { isGlobal_ = v; }
  bool centerWindow() const { return centerWindow_; }
  void setCenterWindow(bool v) { centerWindow_ = v; }
  bool prefersDisplay() const { return prefersDisplay_; }
  void setPrefersDisplay(bool v) { prefersDisplay_ = v; }
  // Null QString stands for "none".
  const QString& appBundleId() const { return appBundleId_; }
  void setAppBundleId(const QString& v) { appBundleId_ = v; }
  const QString& appName() const { return appName_; }
  void setAppName(const QString& v) { appName_ = v; }
  const QString& windowStateName() const { return windowStateName_; }
  void setWindowStateName(const QString& v) { windowStateName_ = v; }
  const std::shared_ptr<CarbonKeyEvent>& keyEvent() const { return keyEvent_; }
  void setKeyEvent(std::shared_ptr<CarbonKeyEvent> v) { keyEvent_ = std::move(v); }
  Size windowScale() const { return windowScale_; }
  void setWindowScale(Size v) { windowScale_ = v; }
  Rect originalWindowRect() const { return originalWindowRect_; }
  void setOriginalWindowRect(const Rect& v) { originalWindowRect_ = v; }
  Rect originalQuartzDisplayBounds() const { return originalQuartzDisplayBounds_; }
  void setOriginalQuartzDisplayBounds(const Rect& v) { originalQuartzDisplayBounds_ = v; }

 private:
  QImage windowStateImage_;
  QImage appIconImage_;
  QImage appIconAndWindowStateImage_;
  bool isDefault_ = false;
  bool isGlobal_ = false;
  bool centerWindow_ = false;
  bool prefersDisplay_ = false;
  QString appBundleId_;
  QString appName_;
  QString windowStateName_;
  std::shared_ptr<CarbonKeyEvent> keyEvent_;
  Size windowScale_;
  Rect originalWindowRect_;
  Rect originalQuartzDisplayBounds_;
};
