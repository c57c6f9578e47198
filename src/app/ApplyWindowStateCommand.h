#pragma once

#include <QString>
#include <QVariantMap>

// The scripting command that applies a saved window state by name: "WindowStateName"
// (text, required) and "ApplicationName" (text, optional; it narrows the lookup to states
// captured from an application of that name). The state goes to the focused window of
// whatever application is in front, through the running application's controller.
class ApplyWindowStateCommand {
 public:
  static inline const QString kWindowStateName = QStringLiteral("WindowStateName");
  static inline const QString kApplicationName = QStringLiteral("ApplicationName");

  // True when a matching state was found and applied (also when the window could not be
  // changed); false when none matches, the name is missing or nothing is running.
  bool performDefaultImplementation(const QVariantMap& arguments) const;
};
