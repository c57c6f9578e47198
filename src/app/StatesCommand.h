#pragma once

// `paneward states [--json]`: prints the window states of the store, opened exactly as the
// application opens it (the first use creates and writes the default states), on the
// headless platform, and waits for the store's writes before returning the exit status.
class StatesCommand {
 public:
  static int run(int argc, char** argv);
};
