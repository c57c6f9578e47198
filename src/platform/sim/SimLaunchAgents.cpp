/*
 * Writes a login agent as an XML property list and reads the program path back out of such a file.
 * Both directions work on bytes in memory; the path and file name functions only build strings,
 * and nothing here touches the disk.
 */
#include "platform/sim/SimLaunchAgents.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace platform::sim {

QString SimLaunchAgents::launchAgentsPath() {
  return home_ + QStringLiteral("/Library/LaunchAgents");
}

QString SimLaunchAgents::fileNameForLabel(const QString& label) {
  return label + QStringLiteral(".plist");
}

QByteArray SimLaunchAgents::agentFileContent(const LaunchAgent& agent) {
  QByteArray out;
  QXmlStreamWriter xml(&out);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(-1);  // one tab
  xml.writeStartDocument();
  xml.writeStartElement(QStringLiteral("plist"));
  xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
  xml.writeStartElement(QStringLiteral("dict"));
  // A property-list dictionary has no pair element: each key is followed directly by its value as
  // a sibling. The writer escapes the text, so "a&b" is stored as "a&amp;b".
  const auto entry = [&xml](const QString& key, const QString& value) {
    xml.writeTextElement(QStringLiteral("key"), key);
    xml.writeTextElement(QStringLiteral("string"), value);
  };
  entry(QStringLiteral("Label"), agent.label);
  entry(QStringLiteral("LimitLoadToSessionType"), QStringLiteral("Aqua"));
  xml.writeTextElement(QStringLiteral("key"), QStringLiteral("RunAtLoad"));
  xml.writeEmptyElement(QStringLiteral("true"));
  entry(QStringLiteral("Program"), agent.program);
  if (!agent.arguments.isEmpty()) {
    xml.writeTextElement(QStringLiteral("key"), QStringLiteral("ProgramArguments"));
    xml.writeStartElement(QStringLiteral("array"));
    for (const QString& argument : agent.arguments)
      xml.writeTextElement(QStringLiteral("string"), argument);
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndElement();
  xml.writeEndDocument();
  return out;
}

// Gives nullopt for malformed XML, for an unexpected structure and for a dictionary without a
// string Program.
std::optional<QString> SimLaunchAgents::programOfAgentFile(const QByteArray& content) {
  // The top-level dictionary of a well-formed property list: <plist><dict> with key and
  // value elements in turn.
  QXmlStreamReader xml(content);
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist")) return std::nullopt;
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("dict")) return std::nullopt;
  std::optional<QString> program;
  // Ends at the closing tag of the dictionary, or on a parse error, which the check after the loop
  // catches.
  while (xml.readNextStartElement()) {
    if (xml.name() != QLatin1String("key")) return std::nullopt;
    // Reads through the key's end tag, so the next start element is its value. A key with no value
    // before the dictionary closes rejects the file.
    const QString key = xml.readElementText();
    if (!xml.readNextStartElement()) return std::nullopt;
    // The first string Program wins; later ones are skipped like other values.
    if (key == QLatin1String("Program") && xml.name() == QLatin1String("string") && !program) {
      program = xml.readElementText();
    } else {
      // Skips the value with its children, so strings inside an array such as ProgramArguments are
      // not taken for keys.
      xml.skipCurrentElement();
    }
  }
  // The rest of the document must be well-formed too.
  while (!xml.atEnd()) xml.readNext();
  // Discards a program already found if the file is, say, cut off after that entry.
  if (xml.hasError()) return std::nullopt;
  return program;
}

}  // namespace platform::sim
