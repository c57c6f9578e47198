/*
 * Turns a map of scripting arguments into one call on the status item controller: performFor finds
 * the controller of the application, if there is one, and performDefaultImplementation locks it
 * and reads the two texts.
 */
#include "app/ApplyWindowStateCommand.h"

#include "app/AppDelegate.h"
#include "app/Application.h"
#include "app/StatusItemController.h"

namespace {

// Text arguments only: anything else counts as absent.
QString textArgument(const QVariantMap& arguments, const QString& key) {
  const QVariant value = arguments.value(key);
  // The type is checked because toString would convert other values too: a number 5 would pass as
  // the name "5".
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

}  // namespace

bool ApplyWindowStateCommand::performDefaultImplementation(const QVariantMap& arguments) const {
  const std::shared_ptr<StatusItemController> held = controller_.lock();
  if (!held) return false;
  StatusItemController& controller = *held;
  const QString name = textArgument(arguments, kWindowStateName);
  const QString applicationName = textArgument(arguments, kApplicationName);
  // An empty text still narrows the lookup; a null one, as textArgument gives for an absent
  // argument, does not.
  if (!applicationName.isNull()) return controller.applyWindowStateNamed(name, applicationName);
  return controller.applyWindowStateNamed(name);
}

bool ApplyWindowStateCommand::performFor(const std::unique_ptr<Application>& application,
                                         const QVariantMap& arguments) {
  const AppDelegate* delegate = application ? application->appDelegate() : nullptr;
  return ApplyWindowStateCommand(delegate ? delegate->statusItemController() : nullptr)
      .performDefaultImplementation(arguments);
}
