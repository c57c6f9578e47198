#include "PrivateDesktop.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <algorithm>

#ifndef PANEWARD_TEST_CLIENT
#define PANEWARD_TEST_CLIENT "paneward-test-client"
#endif

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  for (;;) {
    if (condition()) return true;
    if (deadline.hasExpired()) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
}

PrivateDesktop::PrivateDesktop(const QString& windowManager) : wm_(windowManager) {
  if (wm_.isEmpty()) wm_ = qEnvironmentVariable("PANEWARD_E2E_WM", QStringLiteral("icewm"));
}

PrivateDesktop::~PrivateDesktop() { stop(); }

QProcessEnvironment PrivateDesktop::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display_);
  env.insert(QStringLiteral("HOME"), home_.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + QStringLiteral("/.config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + QStringLiteral("/.local/share"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("XAUTHORITY"));
  return env;
}

void PrivateDesktop::prepare(QProcess& process) const {
  process.setProcessEnvironment(environment());
  // Children die with the test process, even when it crashes.
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

bool PrivateDesktop::start(QString* error) {
  // A free display number: no socket and no lock file.
  int number = -1;
  for (int n = 90 + (QCoreApplication::applicationPid() % 50); n < 400; ++n) {
    if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
        !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
      number = n;
      break;
    }
  }
  if (number < 0) {
    *error = QStringLiteral("no free display number");
    return false;
  }
  display_ = QStringLiteral(":%1").arg(number);
  server_ = std::make_unique<QProcess>();
  prepare(*server_);
  server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server_->start(
      QStringLiteral("Xvfb"),
      {display_, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("3360x1080x24"),
       QStringLiteral("-noreset"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  if (!server_->waitForStarted(5000)) {
    *error = QStringLiteral("Xvfb did not start");
    return false;
  }
  const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
  if (!waitUntil(
          [&] {
            int code = -1;
            return QFile::exists(socket) && (run(QStringLiteral("xdpyinfo"), {}, &code), code == 0);
          },
          std::chrono::milliseconds(10000))) {
    *error = QStringLiteral("Xvfb on %1 did not answer").arg(display_);
    return false;
  }
  if (!setMonitors(
          {{QStringLiteral("L"), 1440, 900, 0, 0}, {QStringLiteral("R"), 1920, 1080, 1440, 0}})) {
    *error = QStringLiteral("xrandr --setmonitor failed");
    return false;
  }
  QDir(home_.path()).mkpath(QStringLiteral(".config"));
  QDir(home_.path()).mkpath(QStringLiteral(".local/share/applications"));
  // No task bar: its strut would make the manager push full-height windows up.
  QDir(home_.path()).mkpath(QStringLiteral(".icewm"));
  QFile preferences(home_.path() + QStringLiteral("/.icewm/preferences"));
  if (preferences.open(QIODevice::WriteOnly)) preferences.write("ShowTaskBar=0\n");
  preferences.close();
  manager_ = std::make_unique<QProcess>();
  prepare(*manager_);
  manager_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  manager_->setStandardOutputFile(QProcess::nullDevice());
  manager_->start(wm_, {});
  if (!manager_->waitForStarted(5000)) {
    *error = QStringLiteral("%1 did not start").arg(wm_);
    return false;
  }
  // The manager is up once it announces itself on the root.
  if (!waitUntil(
          [&] {
            return run(QStringLiteral("xprop"),
                       {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QStringLiteral("window id"));
          },
          std::chrono::milliseconds(10000))) {
    *error = QStringLiteral("%1 did not take the display").arg(wm_);
    return false;
  }
  return true;
}

bool PrivateDesktop::setMonitors(const std::vector<Monitor>& monitors) {
  const QString listed = run(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")});
  for (const QString& line : listed.split(QLatin1Char('\n'))) {
    // " 0: +*L 1440/380x900/240+0+0  screen"
    const QStringList parts = line.simplified().split(QLatin1Char(' '));
    if (parts.size() < 2 || !parts[0].endsWith(QLatin1Char(':'))) continue;
    QString name = parts[1];
    name.remove(QLatin1Char('+')).remove(QLatin1Char('*'));
    run(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), name});
  }
  const bool anyPrimary =
      std::any_of(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  bool first = true;
  for (const Monitor& m : monitors) {
    const bool primary = anyPrimary ? m.primary : first;
    int code = -1;
    run(QStringLiteral("xrandr"),
        // A leading '*' makes the monitor the primary one.
        {QStringLiteral("--setmonitor"), (primary ? QStringLiteral("*") : QString()) + m.name,
         QStringLiteral("%1/%2x%3/%4+%5+%6")
             .arg(m.width)
             .arg(m.width / 4)
             .arg(m.height)
             .arg(m.height / 4)
             .arg(m.x)
             .arg(m.y),
         first ? QStringLiteral("screen") : QStringLiteral("none")},
        &code);
    if (code != 0) return false;
    first = false;
  }
  return true;
}

QString PrivateDesktop::run(const QString& program, const QStringList& args, int* exitCode) {
  QProcess process;
  prepare(process);
  process.start(program, args);
  process.waitForFinished(10000);
  if (exitCode) {
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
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
    process->waitForReadyRead(20);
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

void PrivateDesktop::stop() {
  for (auto& c : clients_) {
    c->kill();
    c->waitForFinished(3000);
  }
  clients_.clear();
  for (auto* p : {&manager_, &server_}) {
    if (!*p) continue;
    (*p)->terminate();
    if (!(*p)->waitForFinished(3000)) {
      (*p)->kill();
      (*p)->waitForFinished(3000);
    }
    p->reset();
  }
}

void usePrivateUserFolders(const QTemporaryDir& home) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
  qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
}
