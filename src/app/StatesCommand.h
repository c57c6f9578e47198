#pragma once

// `paneward states [--json]`: prints the window states of the store on the headless
// platform. An existing store is only read, never rewritten or moved aside; the first use
// creates and writes the default states as the application does, and the command waits
// for that write. Exits 1, after the store's notice on standard error, when the file
// cannot be read or decoded, or could not be written.
class StatesCommand {
 public:
  static int run(int argc, char** argv);
};
