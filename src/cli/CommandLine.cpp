/*
 * Decides from the raw arguments which command was asked for, and prints the help, version and
 * error texts. commandOf only classifies: it prints nothing and leaves a command's own arguments
 * unchecked. The print functions return 0, 1 or 2 for the caller to use as a status.
 */
#include "cli/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>

#include "BuildInfo.h"

namespace {

// The flush pushes buffered text out now, and its outcome is the result: 0, or 1 when it fails.
int print(FILE* out, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
  return std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace

CommandLine::Command CommandLine::commandOf(int argc, char** argv) {
  if (argc < 2) return Command::Application;
  QStringList arguments;
  // argv[0] is included because the parser takes the first entry as the program name and skips it.
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  // The first word after the options is the command; what follows it is the command's own,
  // options included.
  QCommandLineParser parser;
  // Without this mode, the --app in "apply NAME --app X" would be parsed here as an unknown option
  // and the command would be lost.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringLiteral("version"));
  parser.addOption(help);
  parser.addOption(version);
  if (!parser.parse(arguments)) return Command::Unknown;
  const QStringList words = parser.positionalArguments();
  // For "-- states" the parser yields one word while argc - 1 is 2, so the test below turns it
  // down.
  const QStringList options = parser.optionNames();
  // A command is the first argument itself: no option and no "--" before it.
  if (!words.isEmpty() && options.isEmpty() && words.size() == argc - 1) {
    const QString& command = words.first();
    if (command == QLatin1String("states")) return Command::States;
    if (command == QLatin1String("diagnose")) return Command::Diagnose;
    if (command == QLatin1String("apply")) return Command::Apply;
    if (command == QLatin1String("setup")) return Command::Setup;
    // Help takes no arguments: "help states" is Unknown. The other commands may have words after
    // them.
    if (command == QLatin1String("help") && words.size() == 1) return Command::Help;
    return Command::Unknown;
  }
  // Help and the version stand alone.
  if (!words.isEmpty() || argc != 2 || options.size() != 1) return Command::Unknown;
  // Exactly one argument gets this far, so "-h --version" is already Unknown.
  if (parser.isSet(help)) return Command::Help;
  if (parser.isSet(version)) return Command::Version;
  return Command::Unknown;
}

QString CommandLine::usage() {
  return QStringLiteral(
      "usage: paneward [command]\n"
      "\n"
      "  (no command)      run the application: on the X11 display in $DISPLAY, or on GNOME\n"
      "                    on Wayland through Paneward's GNOME Shell extension\n"
      "  states [--json]   print the saved window states (as JSON with --json)\n"
      "  diagnose          print the desktop and store facts a bug report needs\n"
      "  apply NAME [--app APPLICATION]\n"
      "                    apply the window state NAME (saved for APPLICATION) to the focused\n"
      "                    window, through the running Paneward\n"
      "  setup [--remove]  install and enable Paneward's GNOME Shell extension for this user\n"
      "                    (--remove: disable and remove it)\n"
      "  help, -h, --help  print this help\n"
      "  --version         print the version and the build\n");
}

QString CommandLine::version() {
  return QStringLiteral("paneward %1 (%2)")
      .arg(QStringLiteral(PANEWARD_VERSION), QStringLiteral(PANEWARD_BUILD_ID));
}

int CommandLine::printHelp() { return print(stdout, usage()); }

int CommandLine::printVersion() { return print(stdout, version() + QLatin1Char('\n')); }

// Repeats the arguments without the program name, then the usage, on standard error. The result is
// 2 whether or not the printing worked.
int CommandLine::printUnknown(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  print(stderr, QStringLiteral("paneward: unknown command or option: %1\n")
                        .arg(arguments.join(QLatin1Char(' '))) +
                    usage());
  return 2;
}
