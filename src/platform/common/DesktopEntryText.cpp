/*
 * Turns desktop entry text into values and back through layers that have to be undone in reverse
 * order. Writing quotes each argument and doubles its percent signs, joins them, then applies the
 * string escapes. Reading starts from the raw values of parseGroup and goes through unescapeValue,
 * splitExec and, per argument, literalPercents. No function keeps state between calls.
 */
#include "platform/common/DesktopEntryText.h"

namespace platform {
namespace {

// Shared by the writer (quoteExecArgument) and the reader (splitExec), so both agree on which
// characters carry a backslash.
bool isReservedInQuotes(QChar c) {
  return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
         c == QLatin1Char('\\');
}

}  // namespace

std::optional<QHash<QString, QString>> DesktopEntryText::parseGroup(const QByteArray& content,
                                                                    const QString& group) {
  const QString header = QLatin1Char('[') + group + QLatin1Char(']');
  QHash<QString, QString> values;
  bool inGroup = false, sawGroup = false;
  for (const QByteArray& rawLine : content.split('\n')) {
    const QString line = QString::fromUtf8(rawLine).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      // Any other header ends the group; a later repeat of the wanted header resumes it into the
      // same map.
      inGroup = line == header;
      // Tells a group that is present but empty (an empty map) from one that is absent (nullopt).
      sawGroup = sawGroup || inGroup;
      continue;
    }
    if (!inGroup) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Skips lines without '=' (-1) and lines with an empty key (0).
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    // Only the first '=' separates, so "Exec=a=b" gives "a=b". Trimming comes before unescaping,
    // so a leading space written as \s survives it.
    if (!values.contains(key)) values.insert(key, line.mid(eq + 1).trimmed());
  }
  if (!sawGroup) return std::nullopt;
  return values;
}

QString DesktopEntryText::unescapeValue(const QString& raw) {
  QString out;
  out.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const QChar c = raw.at(i);
    // A lone backslash at the very end has nothing to escape and is kept.
    if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
      out.append(c);
      continue;
    }
    // Consuming the second character here keeps an escaped backslash followed by 'n' from being
    // read as a line break.
    const QChar n = raw.at(++i);
    switch (n.unicode()) {
      case 's':
        out.append(QLatin1Char(' '));
        break;
      case 'n':
        out.append(QLatin1Char('\n'));
        break;
      case 't':
        out.append(QLatin1Char('\t'));
        break;
      case 'r':
        out.append(QLatin1Char('\r'));
        break;
      case '\\':
        out.append(QLatin1Char('\\'));
        break;
      default:
        out.append(QLatin1Char('\\'));
        out.append(n);
    }
  }
  return out;
}

QString DesktopEntryText::escapeValue(const QString& text) {
  QString out;
  out.reserve(text.size() + 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    switch (c.unicode()) {
      case '\\':
        out.append(QLatin1String("\\\\"));
        break;
      case '\n':
        out.append(QLatin1String("\\n"));
        break;
      case '\t':
        out.append(QLatin1String("\\t"));
        break;
      case '\r':
        out.append(QLatin1String("\\r"));
        break;
      case ' ':
        // Leading spaces of a value are dropped by readers unless escaped.
        out.append(i == 0 ? QLatin1String("\\s") : QLatin1String(" "));
        break;
      default:
        out.append(c);
    }
  }
  return out;
}

QString DesktopEntryText::quoteExecArgument(const QString& argument) {
  QString out(QLatin1Char('"'));
  for (const QChar c : argument) {
    if (isReservedInQuotes(c)) {
      out.append(QLatin1Char('\\'));
    } else if (c == QLatin1Char('%')) {
      // Adds the first of two percent signs, the append below adds the second: 50% becomes "50%%".
      out.append(QLatin1Char('%'));
    }
    out.append(c);
  }
  out.append(QLatin1Char('"'));
  return out;
}

QString DesktopEntryText::execValue(const QStringList& arguments) {
  QStringList quoted;
  quoted.reserve(arguments.size());
  for (const QString& argument : arguments) quoted << quoteExecArgument(argument);
  // Escaping comes after quoting, so the quoting backslashes are doubled too: a$b is quoted as
  // "a\$b" and stored as "a\\$b".
  return escapeValue(quoted.join(QLatin1Char(' ')));
}

std::optional<QStringList> DesktopEntryText::splitExec(const QString& exec) {
  QStringList args;
  QString current;
  bool inArg = false, quoted = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec.at(i);
    if (quoted) {
      if (c == QLatin1Char('"')) {
        quoted = false;
      } else if (c == QLatin1Char('\\')) {
        if (i + 1 == exec.size()) return std::nullopt;
        const QChar n = exec.at(++i);
        // Inside quotes only these four may be escaped.
        if (!isReservedInQuotes(n)) return std::nullopt;
        current.append(n);
      } else {
        current.append(c);
      }
      continue;
    }
    if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
      // inArg, not the text length, decides: repeated blanks add nothing, while "" adds an empty
      // argument.
      if (inArg) args.append(current);
      current.clear();
      inArg = false;
    } else if (c == QLatin1Char('"')) {
      quoted = true;
      inArg = true;
    } else {
      current.append(c);
      inArg = true;
    }
  }
  // The closing quote never came.
  if (quoted) return std::nullopt;
  if (inArg) args.append(current);
  return args;
}

QString DesktopEntryText::literalPercents(const QString& argument) {
  QString out;
  out.reserve(argument.size());
  for (qsizetype i = 0; i < argument.size(); ++i) {
    out.append(argument.at(i));
    // Pairs are taken from the left: "100%%" gives "100%", and the '%' of a single "%f" stays.
    if (argument.at(i) == QLatin1Char('%') && i + 1 < argument.size() &&
        argument.at(i + 1) == QLatin1Char('%'))
      ++i;
  }
  return out;
}

}  // namespace platform
