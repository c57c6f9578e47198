#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// The text rules of desktop entries (.desktop files): groups of key=value lines, the
// escapes of string values, and the quoting of the Exec key. Input is untrusted.
class DesktopEntryText {
 public:
  DesktopEntryText() = delete;

  // The keys of one group ("Desktop Entry"), values as written; the first of a repeated
  // key wins. None when the content has no such group.
  static std::optional<QHash<QString, QString>> parseGroup(const QByteArray& content,
                                                           const QString& group);

  // The escapes of a string value: \s \n \t \r \\ (any other escape stays as written).
  static QString unescapeValue(const QString& raw);
  // The escaped form of a string value: backslashes doubled, line breaks and tabs escaped,
  // a leading space as \s; it reads back as the same text.
  static QString escapeValue(const QString& text);

  // One Exec argument that stays one argument whatever it holds: in double quotes, with
  // '"', '`', '$' and '\' escaped by a backslash and '%' doubled, so that it holds no
  // field code. Not yet escaped as a string value.
  static QString quoteExecArgument(const QString& argument);
  // The Exec value of arguments, each quoted, escaped as a string value.
  static QString execValue(const QStringList& arguments);
  // Splits an Exec value (already unescaped as a string value) into arguments by the
  // quoting rules; field codes stay as written. None when the quoting is broken.
  static std::optional<QStringList> splitExec(const QString& exec);
  // An argument with its "%%" turned back into '%' (other field codes stay as written).
  static QString literalPercents(const QString& argument);
};

}  // namespace platform
