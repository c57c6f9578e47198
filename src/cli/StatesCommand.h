#pragma once

#include "cli/DiagnoseCommand.h"

// `paneward states [--json]`: prints the window states of the store on the headless
// platform. An existing store is only read, never rewritten or moved aside; the first use
// creates and writes the default states as the application does, and the command waits
// for that write. Exits 1, after the store's notice on standard error, when the file
// cannot be read or decoded, or could not be written.
//
// Shortcuts read as the tray menu and `paneward diagnose` write them: with the keys of the
// keyboard layout of the display DISPLAY names when `connect` reaches it, otherwise of the
// fixed US layout.
class StatesCommand {
 public:
  static int run(int argc, char** argv, const DiagnoseCommand::Connector& connect = {});
};
