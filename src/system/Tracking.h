#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

class UsageReporter;

// Usage events: a name with optional text attributes, handed to the usage reporter.
class Tracking {
 public:
  static void trackEvent(const QString& name, const QVariantMap& attributes = {});
  // Replaces the reporter (nullptr restores the default log reporter).
  static void setReporter(std::shared_ptr<UsageReporter> reporter);
};
