#pragma once

#include <QString>

// What the first argument asks for, decided before anything else runs: nothing here opens
// the display, the store or the log.
class CommandLine {
 public:
  enum class Command {
    Application,  // no argument: the application itself
    States,       // `states [--json]`
    Diagnose,     // `diagnose`
    Apply,        // `apply NAME [--app APPLICATION]`
    Setup,        // `setup [--remove]`
    Help,         // `help`, `-h`, `--help`
    Version,      // `--version`
    Unknown,      // anything else, or extra arguments after help or --version
  };

  // The command of a process's arguments; the commands read their own further arguments.
  static Command commandOf(int argc, char** argv);
  // The usage text, one line per command.
  static QString usage();
  // "paneward <version> (<build>)": the project's version and the build it came from.
  static QString version();

  // Prints the usage (stdout, exit 0), the version (stdout, exit 0), or the complaint and the
  // usage for an unknown command (stderr, exit 2); the status to exit with.
  static int printHelp();
  static int printVersion();
  static int printUnknown(int argc, char** argv);
};
