#include "Machine.h"

#include <unistd.h>

#include <QFile>

QString machineDescription() {
  QString model = QStringLiteral("unknown CPU");
  QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
  // Files under /proc report no size: read them whole, not up to their end.
  if (cpuinfo.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : cpuinfo.readAll().split('\n')) {
      if (!line.startsWith("model name")) continue;
      const qsizetype colon = line.indexOf(':');
      if (colon >= 0) model = QString::fromUtf8(line.mid(colon + 1)).trimmed();
      break;
    }
  }
  return QStringLiteral("%1 processors, %2").arg(::sysconf(_SC_NPROCESSORS_ONLN)).arg(model);
}
