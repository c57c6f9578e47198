#pragma once

#include "system/UsageReporter.h"

// The default reporter: one debug-level line per event in the system log; sends nothing.
class LogUsageReporter : public UsageReporter {
 public:
  void report(const QString& name, const QVariantMap& attributes) noexcept override;
  static QString format(const QString& name, const QVariantMap& attributes);
};
