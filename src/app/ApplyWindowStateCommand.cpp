#include "app/ApplyWindowStateCommand.h"

#include "app/StatusItemController.h"

namespace {

// Text arguments only: anything else counts as absent.
QString textArgument(const QVariantMap& arguments, const QString& key) {
  const QVariant value = arguments.value(key);
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

}  // namespace

bool ApplyWindowStateCommand::performDefaultImplementation(const QVariantMap& arguments) const {
  const std::shared_ptr<StatusItemController> held = controller_.lock();
  if (!held) return false;
  StatusItemController& controller = *held;
  const QString name = textArgument(arguments, kWindowStateName);
  const QString applicationName = textArgument(arguments, kApplicationName);
  if (!applicationName.isNull()) return controller.applyWindowStateNamed(name, applicationName);
  return controller.applyWindowStateNamed(name);
}
