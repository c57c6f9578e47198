#pragma once

#include <QString>

class QDBusConnection;

namespace platform::kwin {

// Paneward's script inside the compositor, loaded and stopped over org.kde.kwin.Scripting.
// One copy at most: a load first unloads a copy of the same name that a previous run left
// behind (a crash skips the unload at quit).
class KWinScript {
 public:
  static constexpr const char* kName = "paneward";

  // The script's main file: from the build tree when the program runs from there, else from
  // the installed data folders. Empty when there is none.
  static QString locate();
  // Loads the file and runs it; false, with `error` set, when the compositor refused.
  static bool load(QDBusConnection& bus, const QString& path, QString* error);
  // Unloads the script; nothing when it is not loaded.
  static void unload(QDBusConnection& bus);
  static bool isLoaded(QDBusConnection& bus);
};

}  // namespace platform::kwin
