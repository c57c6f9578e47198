#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace platform {
class Platform;
}

// `paneward diagnose`: prints what a bug report needs (version, displays, tray host,
// window manager, focused window, hot keys and whether another program holds them, the
// store file) and changes nothing: no grab is kept, no file or folder is written. Without
// a reachable window system it prints what it can and says so.
class DiagnoseCommand {
 public:
  // Connects to the session's window system (X11 at `display`, or the Wayland compositor);
  // `description` names the backend and what it reached ("kwin: KWin 5.27.5 on wayland-0").
  // None, with `error` set, when it cannot be reached or the build has none.
  using Connector = std::function<std::unique_ptr<platform::Platform>(
      const QByteArray& display, QString* description, QString* error)>;

  static int run(int argc, char** argv, const Connector& connect);
  // The report on the current platform. `windowSystem` is none when no window system
  // could be reached, with `unreachable` saying why.
  static QString report(const QString& windowSystem, const QString& unreachable);
};
