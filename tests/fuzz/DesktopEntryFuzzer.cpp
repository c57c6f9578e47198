// Fuzz target for the desktop-entry reader: the input's first line is a locale, the rest a
// .desktop file. An entry that parses is read through every accessor, and its command line
// stays within its bound; the Exec splitter's arguments, quoted again, must split back to
// the same arguments.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/x11/DesktopEntry.h"

namespace {

using platform::x11::DesktopEntry;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "desktop entry: %s\n", what);
  std::abort();
}

// One argument quoted by the desktop-entry rules: inside double quotes, '"', '`', '$' and
// '\' take a backslash.
QString quoted(const QString& arg) {
  QString out = QStringLiteral("\"");
  for (const QChar c : arg) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
        c == QLatin1Char('\\'))
      out += QLatin1Char('\\');
    out += c;
  }
  return out + QLatin1Char('"');
}

void checkSplit(const QString& exec) {
  const std::optional<QStringList> args = DesktopEntry::splitExec(exec);
  if (!args) return;
  QStringList parts;
  for (const QString& a : *args) parts << quoted(a);
  const std::optional<QStringList> again = DesktopEntry::splitExec(parts.join(QLatin1Char(' ')));
  if (!again || *again != *args) broken("quoted arguments split differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const qsizetype newline = bytes.indexOf('\n');
  const QString locale = QString::fromUtf8(newline < 0 ? QByteArray() : bytes.left(newline));
  const QByteArray content = newline < 0 ? bytes : bytes.mid(newline + 1);
  checkSplit(QString::fromUtf8(content));

  const std::optional<DesktopEntry> entry = DesktopEntry::parse(
      content, QStringLiteral("/usr/share/applications/org.example.Fuzz.desktop"),
      QStringLiteral("org.example.Fuzz.desktop"));
  if (!entry) return 0;
  if (entry->identifier() != QLatin1String("org.example.Fuzz")) broken("identifier");
  (void)entry->hidden();
  for (const char* key : {"Name", "GenericName", "Comment", "Icon", "StartupWMClass"})
    (void)entry->localizedValue(QLatin1String(key), locale);
  checkSplit(entry->value(QStringLiteral("Exec")));
  const QStringList args = entry->execArguments(locale);
  if (!args.isEmpty() && args.front().isEmpty()) broken("a program without a name");
  qsizetype length = 0;
  for (const QString& a : args) length += a.size();
  if (length > DesktopEntry::kMaxCommandLine) broken("a command line past its bound");
  return 0;
}
