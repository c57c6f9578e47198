#pragma once

#include <QString>

// The `diagnose` section on GNOME: whether Paneward's extension is installed for the user
// (and in which form), enabled in the shell's settings, and running in the shell now. The
// agent itself answers only the running Paneward, so it is seen from the bus, not asked.
class GnomeExtensionReport {
 public:
  static QString section();
};
