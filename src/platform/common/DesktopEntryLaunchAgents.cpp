/*
 * Writes and reads the autostart entry of one login agent. Writing puts the program and its
 * arguments through two layers, Exec quoting and then string value escapes; reading takes them off
 * in the opposite order. The methods touch no file themselves: they work on paths, names and
 * bytes, so the caller does the reading and writing.
 */
#include "platform/common/DesktopEntryLaunchAgents.h"

#include "platform/common/DesktopEntryText.h"

namespace platform {

DesktopEntryLaunchAgents::DesktopEntryLaunchAgents(UserFolders& folders, QString name, QString icon)
    : folders_(folders), name_(std::move(name)), icon_(std::move(icon)) {}

// The folder is looked up at each call and need not exist; nothing here creates it.
QString DesktopEntryLaunchAgents::launchAgentsPath() {
  return folders_.configDirectory() + QStringLiteral("/autostart");
}

QString DesktopEntryLaunchAgents::fileNameForLabel(const QString& label) {
  return label + QStringLiteral(".desktop");
}

QByteArray DesktopEntryLaunchAgents::agentFileContent(const LaunchAgent& agent) {
  // The four-argument arg() fills all places in one pass, so a "%1" inside a name or a path is not
  // taken for a place to fill. Chained arg() calls would lose that.
  const QString text =
      QStringLiteral(
          "[Desktop Entry]\n"
          "Type=Application\n"
          "Name=%1\n"
          "Icon=%2\n"
          "Exec=%3\n"
          "X-GNOME-Autostart-enabled=%4\n")
          .arg(DesktopEntryText::escapeValue(name_), DesktopEntryText::escapeValue(icon_),
               DesktopEntryText::execValue(QStringList{agent.program} + agent.arguments),
               agent.enabled ? QStringLiteral("true") : QStringLiteral("false"));
  return text.toUtf8();
}

std::optional<QString> DesktopEntryLaunchAgents::programOfAgentFile(const QByteArray& content) {
  const std::optional<QHash<QString, QString>> values =
      DesktopEntryText::parseGroup(content, QStringLiteral("Desktop Entry"));
  if (!values) return std::nullopt;
  const auto exec = values->constFind(QStringLiteral("Exec"));
  if (exec == values->constEnd()) return std::nullopt;
  // String value escapes come off first, since splitExec expects text already unescaped.
  const std::optional<QStringList> words =
      DesktopEntryText::splitExec(DesktopEntryText::unescapeValue(*exec));
  if (!words || words->isEmpty()) return std::nullopt;
  // Writing doubled each percent sign: a program "/opt/50%/app" stands in Exec as "/opt/50%%/app"
  // and comes back here as it was.
  return DesktopEntryText::literalPercents(words->front());
}

bool DesktopEntryLaunchAgents::isAgentFileEnabled(const QByteArray& content) {
  const std::optional<QHash<QString, QString>> values =
      DesktopEntryText::parseGroup(content, QStringLiteral("Desktop Entry"));
  // Content without the group counts as enabled, although programOfAgentFile finds no program in
  // it.
  if (!values) return true;
  // Either key switches the entry off, as the sessions read them.
  const auto isTrue = [&](const QString& key) {
    // A missing key gives an empty string, which is neither "true" nor "false", so it leaves the
    // entry enabled. The comparison is case-sensitive.
    return DesktopEntryText::unescapeValue(values->value(key)).trimmed() == QLatin1String("true");
  };
  const auto isFalse = [&](const QString& key) {
    return DesktopEntryText::unescapeValue(values->value(key)).trimmed() == QLatin1String("false");
  };
  return !isTrue(QStringLiteral("Hidden")) && !isFalse(QStringLiteral("X-GNOME-Autostart-enabled"));
}

}  // namespace platform
