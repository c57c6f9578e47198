#pragma once

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include "system/UsageReporter.h"

// Notes the usage events sent, their names and attributes in the order they came.
class UsageRecorder : public UsageReporter {
 public:
  void report(const QString& name, const QVariantMap& attributes) noexcept override {
    names << name;
    this->attributes << attributes;
  }
  QStringList names;
  QList<QVariantMap> attributes;
};
