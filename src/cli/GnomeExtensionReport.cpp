/*
 * Writes the report's lines on the GNOME Shell extension from three independent sources: the
 * installed metadata file, the shell's settings and the names on the session bus. The folder, the
 * uuid and the list of enabled extensions come from SetupCommand, so the report looks where setup
 * writes. The answers may differ, as when an extension is installed and enabled but not yet
 * running.
 */
#include "cli/GnomeExtensionReport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/SetupCommand.h"
#include "system/TerminalText.h"

namespace {

// Upper limit on what is read from the metadata file. A longer file is cut at 65536 bytes.
constexpr qint64 kMaxMetadata = 64 * 1024;

// Asks the bus whether the name has an owner, without calling that owner. No session bus, or a
// failed query, counts as not running.
bool onBus(const QString& name) {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  return bus && bus->isServiceRegistered(name).value();
}

}  // namespace

QString GnomeExtensionReport::section() {
  QString out =
      QStringLiteral("GNOME Shell extension: %1\n").arg(QLatin1String(SetupCommand::kUuid));
  const QString folder = SetupCommand::installFolder();
  QFile metadata(folder + QStringLiteral("/metadata.json"));
  if (!metadata.open(QIODevice::ReadOnly)) {
    out += QStringLiteral("  installed: no (paneward setup installs it)\n");
  } else {
    // Text that is not a JSON object gives an empty one, so the line then shows no versions
    // instead of failing.
    const QJsonObject meta = QJsonDocument::fromJson(metadata.read(kMaxMetadata)).object();
    QStringList versions;
    for (const auto& v : meta.value(QStringLiteral("shell-version")).toArray())
      versions << v.toString();
    out += QStringLiteral("  installed: %1, for GNOME %2\n")
               .arg(TerminalText::escaped(folder),
                    TerminalText::escaped(versions.join(QLatin1Char(' '))));
  }
  QString error;
  // Three outcomes: a list with the uuid, a list without it, or no list at all, which is reported
  // as unknown with the reason.
  const auto enabled = SetupCommand::enabledExtensions(&error);
  out += QStringLiteral("  enabled: %1\n")
             .arg(enabled ? (enabled->contains(QLatin1String(SetupCommand::kUuid))
                                 ? QStringLiteral("yes")
                                 : QStringLiteral("no (paneward setup enables it)"))
                          : QStringLiteral("unknown (%1)").arg(TerminalText::escaped(error)));
  const bool running = onBus(QStringLiteral("org.paneward.Shell"));
  out += QStringLiteral("  running in the shell: %1\n")
             .arg(running ? QStringLiteral("yes")
                          : QStringLiteral("no (a new extension loads at the next login)"));
  out += QStringLiteral("  Paneward running: %1\n")
             .arg(onBus(QStringLiteral("org.paneward.Paneward")) ? QStringLiteral("yes")
                                                                 : QStringLiteral("no"));
  return out;
}
