#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <optional>

// `paneward apply NAME [--app APPLICATION]`: asks the running Paneward of the session, over
// the session bus, to apply the window state NAME (saved for APPLICATION when given) to the
// focused window. It never starts the application. Exits 0 when a state was found, 1 when
// none matched, 2 when Paneward is not running or no session bus answers, for bad arguments
// (with the usage) and when the call fails.
class ApplyCommand {
 public:
  struct Arguments {
    QString windowStateName;
    std::optional<QString> applicationName;
  };

  static QString usage();
  // The arguments after "apply"; none, with the complaint in `error`, when they are not
  // NAME and at most one --app APPLICATION (in either order; "--" ends the options).
  static std::optional<Arguments> parse(const QStringList& args, QString* error);
  static int run(int argc, char** argv);

 private:
  // The argument before "--" that spells the option `name` ("-name", "--name" or with
  // "=VALUE"), other than the option --app itself, as the user wrote it.
  static QString writtenOption(const QStringList& args, const QString& name);
  // Calls the running Paneward on `bus`; the status to exit with.
  static int ask(const QDBusConnection& bus, const Arguments& arguments);
};
