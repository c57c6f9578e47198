/*
 * Turns a usage event into one line of text and logs it at debug level.
 */
#include "system/LogUsageReporter.h"

#include "system/Log.h"

QString LogUsageReporter::format(const QString& name, const QVariantMap& attributes) {
  QStringList parts;
  // The map iterates in key order, giving for example "usage event open {count=2, kind=menu}".
  for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
    parts << it.key() + QLatin1Char('=') + it.value().toString();
  }
  QString line = QStringLiteral("usage event ") + name;
  if (!parts.isEmpty())
    line += QStringLiteral(" {") + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
  return line;
}

void LogUsageReporter::report(const QString& name, const QVariantMap& attributes) noexcept {
  Log::debug(logcat::usage(), format(name, attributes));
}
