/*
 * Sorts the program's arguments into a command and prints the help, version and error texts.
 * commandOf decides from the first argument and, for help and version, the argument count. The
 * print functions share one helper, whose result tells whether the text got out.
 */
#include "app/CommandLine.h"

#include <QStringList>
#include <cstdio>
#include <cstring>

#ifndef PANEWARD_BUILD_ID
#define PANEWARD_BUILD_ID "unknown build"
#endif

namespace {

bool is(const char* argument, const char* name) { return std::strcmp(argument, name) == 0; }

int print(FILE* out, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
  // Flushing here lets a failed write of buffered text be returned as 1 instead of passing
  // unnoticed until exit.
  return std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace

CommandLine::Command CommandLine::commandOf(int argc, char** argv) {
  if (argc < 2) return Command::Application;
  const char* first = argv[1];
  if (is(first, "states")) return Command::States;
  if (is(first, "diagnose")) return Command::Diagnose;
  if (is(first, "apply")) return Command::Apply;
  // Help and version take no further arguments: "help states" has argc 3 and ends as Unknown. The
  // three commands above are chosen whatever follows them.
  const bool alone = argc == 2;
  if ((is(first, "help") || is(first, "--help") || is(first, "-h")) && alone) return Command::Help;
  if (is(first, "--version") && alone) return Command::Version;
  return Command::Unknown;
}

QString CommandLine::usage() {
  return QStringLiteral(
      "usage: paneward [command]\n"
      "\n"
      "  (no command)      run the application on the X11 display in $DISPLAY\n"
      "  states [--json]   print the saved window states (as JSON with --json)\n"
      "  diagnose          print the desktop and store facts a bug report needs\n"
      "  apply NAME [--app APPLICATION]\n"
      "                    apply the window state NAME (saved for APPLICATION) to the focused\n"
      "                    window, through the running Paneward\n"
      "  help, -h, --help  print this help\n"
      "  --version         print the version and the build\n");
}

// Has no line end of its own; printVersion adds it.
QString CommandLine::version() {
  return QStringLiteral("paneward %1 (%2)")
      .arg(QStringLiteral(PANEWARD_VERSION), QStringLiteral(PANEWARD_BUILD_ID));
}

int CommandLine::printHelp() { return print(stdout, usage()); }

int CommandLine::printVersion() { return print(stdout, version() + QLatin1Char('\n')); }

// Returns 2 whatever print reports, which keeps a wrong command distinct from the 1 of failed
// output.
int CommandLine::printUnknown(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  print(stderr, QStringLiteral("paneward: unknown command or option: %1\n")
                        .arg(arguments.join(QLatin1Char(' '))) +
                    usage());
  return 2;
}
