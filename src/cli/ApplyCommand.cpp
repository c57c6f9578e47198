#include "cli/ApplyCommand.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QEventLoop>
#include <QTimer>
#include <QVariantMap>
#include <cstdio>

#include "cli/ScriptingBus.h"
#include "system/TerminalText.h"

namespace {

void print(FILE* out, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
  std::fflush(out);
}

int notRunning() {
  print(stderr, QStringLiteral("Paneward is not running.\n"));
  return 2;
}

// Whether a Paneward runs or not cannot be told without a bus; the call needs one anyway.
int noBus() {
  print(stderr, QStringLiteral("Paneward cannot be reached: no session bus answers "
                               "(DBUS_SESSION_BUS_ADDRESS), so scripting is unavailable.\n"));
  return 2;
}

}  // namespace

QString ApplyCommand::usage() {
  return QStringLiteral("usage: paneward apply NAME [--app APPLICATION]\n");
}

std::optional<ApplyCommand::Arguments> ApplyCommand::parse(const QStringList& args,
                                                           QString* error) {
  QCommandLineParser parser;
  // "-app" is a word of its own, not the letters a, p, p: a complaint names it whole.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption app(QStringLiteral("app"), QString(), QStringLiteral("APPLICATION"));
  parser.addOption(app);
  const bool parsed = parser.parse(QStringList{QStringLiteral("apply")} + args);
  if (!parser.unknownOptionNames().isEmpty()) {
    *error = QStringLiteral("unknown option: ") +
             TerminalText::escaped(writtenOption(args, parser.unknownOptionNames().first()));
    return std::nullopt;
  }
  // The only other failure: --app is the last argument.
  if (!parsed) {
    *error = QStringLiteral("--app needs the name of an application");
    return std::nullopt;
  }
  const QStringList applications = parser.values(app);
  if (applications.size() > 1) {
    *error = QStringLiteral("--app is given more than once");
    return std::nullopt;
  }
  Arguments result;
  if (!applications.isEmpty()) {
    // The option is spelled "--app" and its value is the next argument, whatever it is;
    // "--app=NAME" and "-app NAME" are not the option.
    const qsizetype at = args.indexOf(QStringLiteral("--app"));
    if (at < 0 || at + 1 >= args.size() || args[at + 1] != applications.first()) {
      *error = QStringLiteral("unknown option: ") +
               TerminalText::escaped(writtenOption(args, QStringLiteral("app")));
      return std::nullopt;
    }
    result.applicationName = applications.first();
  }
  const QStringList names = parser.positionalArguments();
  if (names.size() > 1) {
    *error = QStringLiteral("more than one window state name: ") + TerminalText::escaped(names[1]);
    return std::nullopt;
  }
  if (names.isEmpty()) {
    *error = QStringLiteral("the name of a window state is missing");
    return std::nullopt;
  }
  result.windowStateName = names.first();
  return result;
}

QString ApplyCommand::writtenOption(const QStringList& args, const QString& name) {
  for (const QString& arg : args) {
    if (arg == QLatin1String("--")) break;
    if (arg.size() < 2 || !arg.startsWith(QLatin1Char('-'))) continue;
    const QString spelled = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    if (spelled.section(QLatin1Char('='), 0, 0) == name && arg != QLatin1String("--app"))
      return arg;
  }
  return QStringLiteral("--") + name;
}

int ApplyCommand::run(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString error;
  const std::optional<Arguments> arguments = parse(QCoreApplication::arguments().mid(2), &error);
  if (!arguments) {
    print(stderr, QStringLiteral("paneward: ") + error + QLatin1Char('\n') + usage());
    return 2;
  }
  // A connection of its own, closed before the toolkit goes.
  const QString connectionName = QStringLiteral("paneward-apply");
  int status = 2;
  {
    const QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    status = bus.isConnected() ? ask(bus, *arguments) : noBus();
  }
  QDBusConnection::disconnectFromBus(connectionName);
  return status;
}

int ApplyCommand::ask(const QDBusConnection& bus, const Arguments& arguments) {
  QVariantMap map{
      {QString::fromLatin1(ScriptingBus::kWindowStateNameKey), arguments.windowStateName}};
  if (arguments.applicationName) {
    map.insert(QString::fromLatin1(ScriptingBus::kApplicationNameKey), *arguments.applicationName);
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(ScriptingBus::kServiceName),
                                     QString::fromLatin1(ScriptingBus::kObjectPath),
                                     QString::fromLatin1(ScriptingBus::kInterfaceName),
                                     QString::fromLatin1(ScriptingBus::kMethodName));
  // The bus must not start anything for the name: only a running Paneward answers.
  call.setAutoStartService(false);
  call << map;
  // After handing an error reply over, the bus thread still reports it to the connection's
  // interface; the process waits for that too, so that none of that work is left running
  // when the process ends (the toolkit would complain on standard error).
  QEventLoop loop;
  bool errorReported = false;
  QObject::connect(bus.interface(), &QDBusConnectionInterface::callWithCallbackFailed, &loop, [&] {
    errorReported = true;
    loop.quit();
  });
  const QDBusMessage reply = bus.call(call, QDBus::Block);
  if (reply.type() == QDBusMessage::ErrorMessage && !errorReported) {
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
  }

  if (reply.type() == QDBusMessage::ErrorMessage) {
    const QString name = reply.errorName();
    if (name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")) {
      return notRunning();
    }
    print(stderr,
          QStringLiteral("paneward: the call to Paneward failed: %1 (%2)\n")
              .arg(TerminalText::escaped(reply.errorMessage()), TerminalText::escaped(name)));
    return 2;
  }
  const QVariant found = reply.arguments().value(0);
  if (reply.arguments().size() != 1 || found.metaType() != QMetaType::fromType<bool>()) {
    print(stderr,
          QStringLiteral("paneward: the owner of %1 gave an answer that is not Paneward's\n")
              .arg(QString::fromLatin1(ScriptingBus::kServiceName)));
    return 2;
  }
  if (found.toBool()) return 0;
  const QString quoted =
      QLatin1Char('"') + TerminalText::escaped(arguments.windowStateName) + QLatin1Char('"');
  if (arguments.applicationName) {
    print(stderr, QStringLiteral("paneward: no window state named %1 for the application \"%2\" "
                                 "was found\n")
                      .arg(quoted, TerminalText::escaped(*arguments.applicationName)));
  } else {
    print(stderr, QStringLiteral("paneward: no window state named %1 was found\n").arg(quoted));
  }
  return 1;
}
