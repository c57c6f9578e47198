#pragma once

#include <QString>

// The application on GNOME on Wayland: Paneward as a Wayland client, with windows, keys
// and monitors through its GNOME Shell extension (the gnome backend).
class GnomeLaunch {
 public:
  // Whether this start runs on the gnome backend: PANEWARD_PLATFORM=gnome, or no choice
  // made and the session is GNOME on Wayland.
  static bool isChosen();
  // Runs the application to its end; the process's exit status.
  static int run(int argc, char** argv);
  // What a start without the extension tells the user, on stderr and by a notice.
  static QString missingExtensionNotice(const QString& problem);
};
