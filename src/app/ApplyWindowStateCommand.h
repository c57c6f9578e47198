#pragma once

#include <memory>

#include <QString>
#include <QVariantMap>

class Application;
class StatusItemController;

// The scripting command that applies a saved window state by name: "WindowStateName"
// (text, required) and "ApplicationName" (text, optional; it narrows the lookup to states
// captured from an application of that name). The state goes to the focused window of
// whatever application is in front, through the status item's controller.
class ApplyWindowStateCommand {
 public:
  // Applies through `controller`, held weakly: without one, nothing is found.
  explicit ApplyWindowStateCommand(std::weak_ptr<StatusItemController> controller)
      : controller_(std::move(controller)) {}

  static inline const QString kWindowStateName = QStringLiteral("WindowStateName");
  static inline const QString kApplicationName = QStringLiteral("ApplicationName");

  // True when a matching state was found and applied (also when the window could not be
  // changed); false when none matches, the name is missing or nothing is running.
  bool performDefaultImplementation(const QVariantMap& arguments) const;
  // The scripting service's handler: applies through the controller of `application`, which
  // is none until the application is made.
  static bool performFor(const std::unique_ptr<Application>& application,
                         const QVariantMap& arguments);

 private:
  std::weak_ptr<StatusItemController> controller_;
};
