#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "PrivateSessionBus.h"

// A private X server (Xvfb, never the user's display) with RandR monitors and a window
// manager, a private D-Bus session bus (never the user's), and the X clients a test starts
// on it. Everything it starts is stopped when it goes away, and dies with the test process
// if that crashes.
class PrivateDesktop {
 public:
  struct Monitor {
    QString name;
    int width, height, x, y;
    bool primary = false;  // the first one when none is marked
  };

  // The manager: `windowManager`, else PANEWARD_E2E_WM (icewm, openbox, fluxbox, xfwm4,
  // metacity or kwin_x11), else icewm.
  explicit PrivateDesktop(const QString& windowManager = QString());
  ~PrivateDesktop();

  // Display numbers are tried upwards from `first` (by default one that differs between
  // processes, so that parallel runs rarely meet).
  void setFirstDisplayNumber(int first) { firstDisplay_ = first; }
  // Whether the desktop has an XEmbed tray (off by default). icewm holds one in its task
  // bar and fluxbox in its toolbar, whose struts make the manager push full-height windows
  // up; under other managers a separate tray program runs as a dock at the bottom edge.
  // start() returns once the tray owns its selection. Set before start().
  void setTray(bool shown) { tray_ = shown; }
  bool start(QString* error);
  // Stops the clients, the manager and the X server; the session bus stays until the
  // desktop goes away, so that stopping the server takes only the display from a client.
  void stop();
  // Kills the manager and starts it again; returns once the new one answers requests.
  bool restartManager(QString* error);
  // Kills the X server at once (SIGKILL), as a crash would: its clients lose the display.
  void killServer();
  const QString& display() const { return display_; }
  const QString& windowManager() const { return wm_; }
  // The name the running manager gives itself (_NET_WM_NAME of its check window); empty
  // while none has taken the display.
  QString managerName();
  QString home() const { return home_.path(); }
  // The private session bus of every process started here (DBUS_SESSION_BUS_ADDRESS).
  const QString& sessionBusAddress() const { return bus_.address(); }

  // Replaces the RandR monitors.
  bool setMonitors(const std::vector<Monitor>& monitors);
  // Adds one monitor (on `output`, "none" for none) / removes one by name.
  bool addMonitor(const Monitor& monitor, const QString& output = QStringLiteral("none"));
  bool removeMonitor(const QString& name);

  // Runs a short command on the private display and returns its standard output.
  QString run(const QString& program, const QStringList& args, int* exitCode = nullptr);
  // Starts a long-lived client; it is stopped with the desktop.
  QProcess* startClient(const QString& program, const QStringList& args);
  // The test client: waits for its "window 0x..." line and returns the id (0 on failure).
  std::uint32_t startTestWindow(const QStringList& args, QProcess** process = nullptr);
  void stopClient(QProcess* process);
  // Waits until `active` holds, asking the manager to activate `window` as a pager would
  // each time half a second passes without it: a manager that is still starting, or has not
  // managed the window yet, drops such a request.
  bool activate(std::uint32_t window, const std::function<bool()>& active,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // Asks the manager once to activate `window`, as a pager does: a _NET_ACTIVE_WINDOW
  // request that carries a fresh server time (a manager that weighs focus requests by their
  // time, metacity, warns about one without and guesses); false when the server is gone.
  bool requestActivation(std::uint32_t window) const;

  // The environment of every process started here: the private display, home, folders
  // and session bus.
  QProcessEnvironment environment() const;

 private:
  // Environment and lifetime of a child; `inheritedFd` stays open across its exec.
  void prepare(QProcess& process, int inheritedFd = -1) const;
  bool startServer(QString* error);
  // Writes the manager's configuration into the home and sets its environment; its
  // arguments.
  QStringList prepareManager(QProcessEnvironment& env) const;
  // Starts the manager and waits until it has taken the display and answers requests.
  bool startManager(QString* error);
  bool startTray(QString* error);
  // Whether the manager answers a request (a configure request for an unmapped window of our
  // own, once it redirects the root's children) within a few seconds.
  bool managerAnswers() const;
  // Whether a client owns the tray selection of the display's first screen.
  bool trayOwned() const;

  QString wm_;
  int firstDisplay_;
  bool tray_ = false;
  QString display_;
  QTemporaryDir home_;
  PrivateSessionBus bus_;
  std::unique_ptr<QProcess> server_;
  std::unique_ptr<QProcess> manager_;
  std::unique_ptr<QProcess> trayProgram_;  // only under managers without a tray of their own
  std::vector<std::unique_ptr<QProcess>> clients_;
};

// Processes events until `condition` holds or `timeout` passes; the condition's last value.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Points HOME and the XDG data and configuration folders into `home`, and runs the toolkit
// on the offscreen plugin, so that nothing touches the user's own folders or display.
void usePrivateUserFolders(const QTemporaryDir& home);
