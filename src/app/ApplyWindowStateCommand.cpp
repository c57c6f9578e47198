/*
 * Reads two text arguments out of a map, finds the status item controller through the application
 * delegate and passes the lookup on to it, returning its answer.
 */
#include "app/ApplyWindowStateCommand.h"

#include "app/AppDelegate.h"
#include "app/StatusItemController.h"

namespace {

// Text arguments only: anything else counts as absent.
QString textArgument(const QVariantMap& arguments, const QString& key) {
  const QVariant value = arguments.value(key);
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

}  // namespace

bool ApplyWindowStateCommand::performDefaultImplementation(const QVariantMap& arguments) const {
  const AppDelegate* delegate = AppDelegate::instance();
  if (!delegate || !delegate->statusItemController()) return false;
  StatusItemController& controller = *delegate->statusItemController();
  const QString name = textArgument(arguments, kWindowStateName);
  const QString applicationName = textArgument(arguments, kApplicationName);
  // Null means absent, so an application name that is empty but not null still narrows the lookup.
  if (!applicationName.isNull()) return controller.applyWindowStateNamed(name, applicationName);
  return controller.applyWindowStateNamed(name);
}
