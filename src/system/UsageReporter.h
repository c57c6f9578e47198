#pragma once

#include <QString>
#include <QVariantMap>

// Receives usage events. An implementation must return at once and never fail.
class UsageReporter {
 public:
  virtual ~UsageReporter() = default;
  virtual void report(const QString& name, const QVariantMap& attributes) noexcept = 0;
};
