#include "PrivateDesktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef PANEWARD_TEST_CLIENT
#define PANEWARD_TEST_CLIENT "paneward-test-client"
#endif

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  // Between looks the loop sleeps until something arrives (an X event on a connection's
  // notifier, a child's output or end, a posted call) or a tick passes, for conditions only a
  // request or another program can answer. A busy machine then wakes it as often as an idle
  // one, not hundreds of times a second per waiting test.
  QTimer tick;
  tick.start(10);
  for (;;) {
    if (condition()) return true;
    if (deadline.hasExpired()) return condition();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

PrivateDesktop::PrivateDesktop(const QString& windowManager)
    : wm_(windowManager), firstDisplay_(90 + int(QCoreApplication::applicationPid() % 50)) {
  if (wm_.isEmpty()) wm_ = qEnvironmentVariable("PANEWARD_E2E_WM", QStringLiteral("icewm"));
}

PrivateDesktop::~PrivateDesktop() {
  stop();
  bus_.stop();
}

QProcessEnvironment PrivateDesktop::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display_);
  env.insert(QStringLiteral("HOME"), home_.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + QStringLiteral("/.config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + QStringLiteral("/.local/share"));
  // A session's own runtime folder (private to the user), as a login provides one.
  const QString runtime = home_.path() + QStringLiteral("/.run");
  if (QDir().mkpath(runtime))
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  // Toolkit clients start no accessibility bus of their own.
  env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
  env.remove(QStringLiteral("XAUTHORITY"));
  // Only the private bus: without it, none (never the user's session bus).
  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  if (!bus_.address().isEmpty()) {
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
  }
  return env;
}

void PrivateDesktop::prepare(QProcess& process, int inheritedFd) const {
  process.setProcessEnvironment(environment());
  const pid_t parent = ::getpid();
  process.setChildProcessModifier([parent, inheritedFd] {
    // Children die with the test process, even when it crashes; a parent that died
    // before the request took effect is seen as a new parent id.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    if (inheritedFd >= 0) ::fcntl(inheritedFd, F_SETFD, 0);
  });
}

namespace {

// The screen the monitors share, in pixels.
constexpr char kScreenSize[] = "3360x1080";

// Reads the display number a server writes to `fd` once it accepts connections; -1 when it
// exits (or closes the pipe) without one, or nothing comes before the deadline.
int readDisplayNumber(int fd, QDeadlineTimer deadline) {
  QByteArray text;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const qint64 left = deadline.remainingTime();
    if (left == 0) return -1;
    const int ready = ::poll(&p, 1, left < 0 ? -1 : int(std::min<qint64>(left, 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    if (ready == 0) continue;
    char buffer[16];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    text.append(buffer, n);
    if (text.contains('\n')) break;
    if (text.size() > 8) return -1;
  }
  bool ok = false;
  const int number = text.trimmed().toInt(&ok);
  return ok && number >= 0 ? number : -1;
}

// Whether a server this process can see holds the number: a lock file naming a live
// process, or a socket file that something listens on. What a killed server left behind
// does not count.
bool visiblyTaken(int number) {
  QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
  if (lock.open(QIODevice::ReadOnly)) {
    bool ok = false;
    const qint64 pid = lock.read(32).trimmed().toLongLong(&ok);
    if (ok && pid > 0 && pid <= 0x7fffffff && (::kill(pid_t(pid), 0) == 0 || errno == EPERM)) {
      return true;
    }
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", number);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool listening =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return listening;
}

// The next event of `c`, waiting on its socket until `deadline`; none after it, or once the
// connection has failed.
xcb_generic_event_t* nextEvent(xcb_connection_t* c, const QDeadlineTimer& deadline) {
  for (;;) {
    if (xcb_generic_event_t* event = xcb_poll_for_event(c)) return event;
    if (xcb_connection_has_error(c) || deadline.hasExpired()) return nullptr;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&p, 1, int(std::clamp<qint64>(deadline.remainingTime(), 0, 1000)));
  }
}

}  // namespace

bool PrivateDesktop::startServer(QString* error) {
  // Numbers a visible server holds are skipped. For the others the server itself decides:
  // it exits when another one already listens on the number (the bind of the abstract
  // socket is atomic, so two runs starting together cannot both have it), and it reports
  // on a pipe of its own once it accepts connections, so a server of another process on
  // that number is never mistaken for ours.
  const QString log = home_.path() + QStringLiteral("/Xvfb.log");
  for (int number = firstDisplay_; number < firstDisplay_ + 200; ++number) {
    if (visiblyTaken(number)) continue;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      *error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
      return false;
    }
    auto server = std::make_unique<QProcess>();
    prepare(*server, fds[1]);
    server->setStandardOutputFile(QProcess::nullDevice());
    server->setStandardErrorFile(log);
    server->start(QStringLiteral("Xvfb"),
                  {QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"),
                   QString::number(fds[1]), QStringLiteral("-screen"), QStringLiteral("0"),
                   QLatin1String(kScreenSize) + QStringLiteral("x24"), QStringLiteral("-noreset"),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    const bool started = server->waitForStarted(10000);
    ::close(fds[1]);
    const int reported = started ? readDisplayNumber(fds[0], QDeadlineTimer(30000)) : -1;
    ::close(fds[0]);
    if (!started) {
      *error = QStringLiteral("Xvfb did not start: %1").arg(server->errorString());
      return false;
    }
    if (reported == number) {
      display_ = QStringLiteral(":%1").arg(number);
      server_ = std::move(server);
      return true;
    }
    // Taken by another server, or this one failed: make sure it is gone, try the next.
    server->kill();
    server->waitForFinished(3000);
  }
  QFile text(log);
  const QByteArray last = text.open(QIODevice::ReadOnly) ? text.readAll().right(2000) : "";
  *error = QStringLiteral("no Xvfb display could be started; the last one said: %1")
               .arg(QString::fromLocal8Bit(last));
  return false;
}

namespace {

bool writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

}  // namespace

QStringList PrivateDesktop::prepareManager(QProcessEnvironment& env) const {
  const QString home = home_.path();
  // Toolkit managers (kwin_x11) talk to the private display, not the tests' offscreen plugin.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  if (wm_ == QLatin1String("icewm")) {
    QDir(home).mkpath(QStringLiteral(".icewm"));
    writeFile(home + QStringLiteral("/.icewm/preferences"),
              tray_ ? "ShowTaskBar=1\n" : "ShowTaskBar=0\n");
    return {};
  }
  if (wm_ == QLatin1String("fluxbox")) {
    // Its toolbar holds its tray, which owns the tray selection even with the toolbar
    // hidden; without a file of its own it would use the user's.
    const QString init = home + QStringLiteral("/.fluxbox/init");
    const QString overlay = home + QStringLiteral("/.fluxbox/overlay");
    QDir(home).mkpath(QStringLiteral(".fluxbox"));
    const QByteArray common =
        "session.screen0.workspaces: 1\n"
        "session.screen0.styleOverlay: " +
        overlay.toLocal8Bit() + "\n";
    writeFile(init, common + (tray_ ? "session.screen0.toolbar.visible: true\n"
                                      "session.screen0.toolbar.tools: iconbar, systemtray\n"
                                      "session.screen0.toolbar.placement: BottomCenter\n"
                                    : "session.screen0.toolbar.visible: false\n"
                                      "session.screen0.toolbar.tools: iconbar\n"));
    // Each start runs the style's wallpaper setter, which finds no program for it here and
    // says so in an xmessage window: that window takes the focus whenever it shows, also
    // after a test has put its own window in front. "unset" keeps the setter from running.
    writeFile(overlay, "background: unset\n");
    return {QStringLiteral("-rc"), init};
  }
  if (wm_ == QLatin1String("xfwm4")) {
    // With its compositor, as xfwm4 starts by default: toolkit windows then draw their
    // client-side shadows, which a frame must leave out. No vertical sync on Xvfb.
    return {QStringLiteral("--compositor=on"), QStringLiteral("--vblank=off")};
  }
  if (wm_ == QLatin1String("metacity")) {
    return {QStringLiteral("--sm-disable")};
  }
  if (wm_ == QLatin1String("kwin_x11")) {
    // No compositing: on Xvfb it would render through a software OpenGL, slowly.
    env.insert(QStringLiteral("KWIN_COMPOSE"), QStringLiteral("N"));
    return {};
  }
  return {};
}

bool PrivateDesktop::start(QString* error) {
  if (bus_.address().isEmpty() && !bus_.start(error)) return false;
  if (!startServer(error)) return false;
  // The monitors are the server's only view of the screen: its one output is switched off
  // (the screen keeps its size), so no monitor of the whole screen stands beside them, and
  // managers that see only monitors with outputs (the toolkit-based ones) take the screen
  // as one, rather than only the monitor that holds the output.
  int code = -1;
  run(QStringLiteral("xrandr"),
      {QStringLiteral("--output"), QStringLiteral("screen"), QStringLiteral("--off"),
       QStringLiteral("--fb"), QLatin1String(kScreenSize)},
      &code);
  if (code != 0) {
    *error = QStringLiteral("xrandr could not switch the output off");
    return false;
  }
  if (!setMonitors(
          {{QStringLiteral("L"), 1440, 900, 0, 0}, {QStringLiteral("R"), 1920, 1080, 1440, 0}})) {
    *error = QStringLiteral("xrandr --setmonitor failed");
    return false;
  }
  QDir(home_.path()).mkpath(QStringLiteral(".config"));
  QDir(home_.path()).mkpath(QStringLiteral(".local/share/applications"));
  if (!startManager(error)) return false;
  return !tray_ || startTray(error);
}

bool PrivateDesktop::startManager(QString* error) {
  QProcessEnvironment env = environment();
  const QStringList args = prepareManager(env);
  manager_ = std::make_unique<QProcess>();
  prepare(*manager_);
  manager_->setProcessEnvironment(env);
  const QString log = home_.path() + QStringLiteral("/%1.log").arg(wm_);
  manager_->setStandardOutputFile(log);
  manager_->setStandardErrorFile(log, QIODevice::Append);
  manager_->start(wm_, args);
  auto failed = [&](const QString& what) {
    QFile text(log);
    const QByteArray said = text.open(QIODevice::ReadOnly) ? text.readAll().right(2000) : "";
    *error = QStringLiteral("%1 %2; it said: %3").arg(wm_, what, QString::fromLocal8Bit(said));
    return false;
  };
  if (!manager_->waitForStarted(5000)) return failed(QStringLiteral("did not start"));
  // The manager is up once it announces itself on the root, by a check window that names it.
  if (!waitUntil([&] { return manager_->state() == QProcess::Running && !managerName().isEmpty(); },
                 std::chrono::milliseconds(20000))) {
    return failed(manager_->state() == QProcess::Running
                      ? QStringLiteral("did not take the display")
                      : QStringLiteral("ended"));
  }
  // A manager can announce itself before it handles requests: openbox then leaves a window
  // mapped in that moment unmanaged for seconds.
  if (!managerAnswers()) {
    *error = QStringLiteral("%1 does not answer a configure request").arg(wm_);
    return false;
  }
  return true;
}

bool PrivateDesktop::restartManager(QString* error) {
  if (manager_) {
    manager_->kill();
    manager_->waitForFinished(3000);
    manager_.reset();
  }
  // Its check window goes with its connection; the next one is known by a new name.
  if (!waitUntil([&] { return managerName().isEmpty(); })) {
    *error = QStringLiteral("the killed manager's check window stayed");
    return false;
  }
  return startManager(error);
}

void PrivateDesktop::killServer() {
  if (!server_) return;
  server_->kill();
  server_->waitForFinished(3000);
}

bool PrivateDesktop::managerAnswers() const {
  xcb_connection_t* c = xcb_connect(display_.toLocal8Bit().constData(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // The manager redirects the root's children to itself first...
  const auto redirected = [&] {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
    const bool on =
        attributes && (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    std::free(attributes);
    return on;
  };
  bool answered = waitUntil(redirected, std::chrono::milliseconds(10000));
  // ...then a configure request for an unmapped window of our own goes to it, and it must
  // carry it out (every manager does; not every one answers other requests for a window it
  // does not manage, such as a frame-extents request under fluxbox and kwin_x11). One that
  // is still starting may drop it (openbox): a new width is asked each quarter of a second
  // until one comes back.
  if (answered) {
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    answered = false;
    const QDeadlineTimer deadline(10000);
    for (std::uint32_t width = 2;
         !answered && !deadline.hasExpired() && !xcb_connection_has_error(c); ++width) {
      xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH, &width);
      xcb_flush(c);
      const QDeadlineTimer turn(std::min<qint64>(250, deadline.remainingTime()));
      while (!answered) {
        xcb_generic_event_t* event = nextEvent(c, turn);
        if (!event) break;
        if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
          const auto* notify = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
          answered = notify->window == window && notify->width > 1;
        }
        std::free(event);
      }
    }
  }
  xcb_disconnect(c);
  return answered;
}

bool PrivateDesktop::startTray(QString* error) {
  const QString log = home_.path() + QStringLiteral("/trayer.log");
  // icewm's task bar and fluxbox's toolbar hold trays of their own.
  if (wm_ != QLatin1String("icewm") && wm_ != QLatin1String("fluxbox")) {
    // Started after the manager, so that the manager sees it map and docks it.
    trayProgram_ = std::make_unique<QProcess>();
    prepare(*trayProgram_);
    trayProgram_->setStandardOutputFile(QProcess::nullDevice());
    trayProgram_->setStandardErrorFile(log);
    trayProgram_->start(
        QStringLiteral("trayer"),
        {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
         QStringLiteral("right"), QStringLiteral("--monitor"), QStringLiteral("primary"),
         QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
         QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
         // No strut: windows keep the whole display, as without a tray.
         QStringLiteral("--SetPartialStrut"), QStringLiteral("false"),
         QStringLiteral("--transparent"), QStringLiteral("false")});
    if (!trayProgram_->waitForStarted(5000)) {
      *error = QStringLiteral("trayer did not start: %1").arg(trayProgram_->errorString());
      return false;
    }
  }
  if (waitUntil([this] { return trayOwned(); }, std::chrono::milliseconds(15000))) return true;
  QFile text(log);
  *error = QStringLiteral("no tray took _NET_SYSTEM_TRAY_S0 under %1").arg(wm_);
  if (text.open(QIODevice::ReadOnly))
    *error +=
        QStringLiteral("; trayer said: ") + QString::fromLocal8Bit(text.readAll().right(2000));
  return false;
}

bool PrivateDesktop::trayOwned() const {
  xcb_connection_t* c = xcb_connect(display_.toLocal8Bit().constData(), nullptr);
  bool owned = false;
  if (!xcb_connection_has_error(c)) {
    static const char kName[] = "_NET_SYSTEM_TRAY_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
    if (atom) {
      xcb_get_selection_owner_reply_t* owner =
          xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
      owned = owner && owner->owner != XCB_WINDOW_NONE;
      std::free(owner);
    }
    std::free(atom);
  }
  xcb_disconnect(c);
  return owned;
}

QString PrivateDesktop::managerName() {
  const QString check =
      run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-notype"),
                                    QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
  const qsizetype hash = check.indexOf(QLatin1Char('#'));
  if (hash < 0) return QString();
  // _NET_WM_NAME = "Name"
  const QString named =
      run(QStringLiteral("xprop"), {QStringLiteral("-id"), check.mid(hash + 1).trimmed(),
                                    QStringLiteral("-notype"), QStringLiteral("_NET_WM_NAME")});
  const qsizetype open = named.indexOf(QLatin1Char('"'));
  const qsizetype close = named.lastIndexOf(QLatin1Char('"'));
  return open >= 0 && close > open ? named.mid(open + 1, close - open - 1) : QString();
}

bool PrivateDesktop::setMonitors(const std::vector<Monitor>& monitors) {
  const QString listed = run(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")});
  for (const QString& line : listed.split(QLatin1Char('\n'))) {
    // " 0: +*L 1440/380x900/240+0+0  screen"
    const QStringList parts = line.simplified().split(QLatin1Char(' '));
    if (parts.size() < 2 || !parts[0].endsWith(QLatin1Char(':'))) continue;
    QString name = parts[1];
    name.remove(QLatin1Char('+')).remove(QLatin1Char('*'));
    removeMonitor(name);
  }
  const bool anyPrimary =
      std::any_of(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  bool first = true;
  for (Monitor m : monitors) {
    m.primary = anyPrimary ? m.primary : first;
    if (!addMonitor(m)) return false;
    first = false;
  }
  return true;
}

bool PrivateDesktop::addMonitor(const Monitor& m, const QString& output) {
  int code = -1;
  run(QStringLiteral("xrandr"),
      // A leading '*' makes the monitor the primary one.
      {QStringLiteral("--setmonitor"), (m.primary ? QStringLiteral("*") : QString()) + m.name,
       QStringLiteral("%1/%2x%3/%4+%5+%6")
           .arg(m.width)
           .arg(m.width / 4)
           .arg(m.height)
           .arg(m.height / 4)
           .arg(m.x)
           .arg(m.y),
       output},
      &code);
  return code == 0;
}

bool PrivateDesktop::removeMonitor(const QString& name) {
  int code = -1;
  run(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), name}, &code);
  return code == 0;
}

QString PrivateDesktop::run(const QString& program, const QStringList& args, int* exitCode) {
  QProcess process;
  prepare(process);
  process.start(program, args);
  // One that does not finish in time has failed (and is not left running).
  const bool finished = process.waitForFinished(20000);
  if (!finished) {
    process.kill();
    process.waitForFinished(3000);
  }
  if (exitCode) {
    *exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QProcess* PrivateDesktop::startClient(const QString& program, const QStringList& args) {
  auto process = std::make_unique<QProcess>();
  prepare(*process);
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->start(program, args);
  process->waitForStarted(5000);
  clients_.push_back(std::move(process));
  return clients_.back().get();
}

std::uint32_t PrivateDesktop::startTestWindow(const QStringList& args, QProcess** out) {
  QProcess* process = startClient(QStringLiteral(PANEWARD_TEST_CLIENT), args);
  if (out) *out = process;
  QByteArray line;
  waitUntil([&] {
    line += process->readAll();
    return line.contains('\n') || process->state() == QProcess::NotRunning;
  });
  const QList<QByteArray> parts = line.trimmed().split(' ');
  if (parts.size() != 2 || parts[0] != "window") return 0;
  bool ok = false;
  const std::uint32_t id = parts[1].toUInt(&ok, 16);
  return ok ? id : 0;
}

void PrivateDesktop::stopClient(QProcess* process) {
  for (auto it = clients_.begin(); it != clients_.end(); ++it) {
    if (it->get() != process) continue;
    process->kill();
    process->waitForFinished(3000);
    clients_.erase(it);
    return;
  }
}

bool PrivateDesktop::activate(std::uint32_t window, const std::function<bool()>& active,
                              std::chrono::milliseconds timeout) {
  if (window == 0) return false;
  const QDeadlineTimer deadline(timeout);
  while (!waitUntil(active, std::chrono::milliseconds(500))) {
    if (deadline.hasExpired()) return false;
    requestActivation(window);
  }
  return true;
}

bool PrivateDesktop::requestActivation(std::uint32_t window) const {
  xcb_connection_t* c = xcb_connect(display_.toLocal8Bit().constData(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // The server stamps the notice of a property change, even of an append of nothing, on a
  // window of this connection's own (xdotool's request names no time).
  const xcb_window_t clock = xcb_generate_id(c);
  const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, clock, root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_change_property(c, XCB_PROP_MODE_APPEND, clock, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                      nullptr);
  static const char kName[] = "_NET_ACTIVE_WINDOW";
  const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, sizeof kName - 1, kName);
  xcb_flush(c);
  xcb_timestamp_t time = XCB_CURRENT_TIME;
  while (time == XCB_CURRENT_TIME) {
    xcb_generic_event_t* event = xcb_wait_for_event(c);
    if (!event) break;
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
      time = reinterpret_cast<const xcb_property_notify_event_t*>(event)->time;
    std::free(event);
  }
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, cookie, nullptr);
  const bool sent = atom && time != XCB_CURRENT_TIME;
  if (sent) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom->atom;
    message.data.data32[0] = 2;  // source indication: a pager
    message.data.data32[1] = time;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
  }
  std::free(atom);
  // The request reaches the server before the connection closes.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  return sent;
}

void PrivateDesktop::stop() {
  for (auto& c : clients_) {
    c->kill();
    c->waitForFinished(3000);
  }
  clients_.clear();
  // The tray and the manager end like the clients: a manager can take seconds to end on a
  // signal while other clients are connected (fluxbox), and nothing of theirs outlives the
  // server. The server is asked to end, so that it removes its lock and socket files.
  for (auto* p : {&trayProgram_, &manager_}) {
    if (!*p) continue;
    (*p)->kill();
    (*p)->waitForFinished(3000);
    p->reset();
  }
  if (server_) {
    server_->terminate();
    if (!server_->waitForFinished(3000)) {
      server_->kill();
      server_->waitForFinished(3000);
    }
    server_.reset();
  }
}

void usePrivateUserFolders(const QTemporaryDir& home) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
  qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
}
