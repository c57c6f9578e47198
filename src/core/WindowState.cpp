#include "core/WindowState.h"

#include "shortcuts/CarbonKeyEvent.h"

std::shared_ptr<WindowState> WindowState::windowStateIsDefault(bool isDefault, bool isGlobal) {
  auto state = std::make_shared<WindowState>();
  state->isDefault_ = isDefault;
  state->isGlobal_ = isGlobal;
  return state;
}

QVariantMap WindowState::attributesForTracking() const {
  QVariantMap a;
  a.insert(QStringLiteral("IsDefault"), 0);
  a.insert(QStringLiteral("IsGlobal"), 0);
  a.insert(QStringLiteral("PrefersDisplay"), 0);
  if (!windowStateName_.isNull()) a.insert(QStringLiteral("WindowStateName"), windowStateName_);
  if (isDefault_) {
    a.insert(QStringLiteral("IsDefault"), 1);
    if (!windowStateName_.isNull()) a.insert(QStringLiteral("DefaultShortcutName"), windowStateName_);
  }
  if (isGlobal_) a.insert(QStringLiteral("IsGlobal"), 1);
  if (prefersDisplay_) a.insert(QStringLiteral("PrefersDisplay"), 1);
  if (!appBundleId_.isNull()) a.insert(QStringLiteral("AppBundleId"), appBundleId_);
  if (!appName_.isNull()) a.insert(QStringLiteral("AppName"), appName_);
  // Composing the text cannot fail here (nothing throws); "Exception" stands for a
  // failure should the text ever come back unusable.
  if (keyEvent_) a.insert(QStringLiteral("KeyboardShortcut"), keyEvent_->presentableKeyboardShortcut());
  return a;
}
