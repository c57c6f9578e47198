/*
 * Starts and drives private X desktops for the end-to-end tests. Two desktops are shared by a
 * process and started on first request; other helpers work on whichever desktop the caller passes.
 * Clients are started and input is sent through the desktop, while the results are read back over
 * a separate probe connection, a short-lived backend or command-line tools. As the window manager
 * and the application act in their own time, most helpers poll a condition with `waitUntil` and
 * report a timeout as 0, false or an empty value, which the caller must check.
 */
#include "E2eDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSettings>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "accessibility/AccessibilityElement.h"
#include "accessibility/AccessibilityObserver.h"
#include "core/Model.h"
#include "core/StoreWriter.h"
#include "core/WindowState.h"
#include "core/WindowStateRecord.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11Properties.h"
#include "platform/x11/X11Windows.h"

namespace {
// Both stay null until a test first asks for them, and TearDown empties them again.
std::unique_ptr<PrivateDesktop> g_desktop;
std::unique_ptr<PrivateDesktop> g_trayDesktop;
}  // namespace

// Resetting a desktop that no test asked for does nothing, so this holds for runs that used one,
// both or neither.
void E2eEnvironment::TearDown() {
  g_trayDesktop.reset();
  g_desktop.reset();
}

namespace {

// Starts a shared desktop on first use: a process that runs only suites with desktops of
// their own starts none. One that cannot start ends the process, saying why, rather than
// leave every test to time out on it.
PrivateDesktop& started(std::unique_ptr<PrivateDesktop>& desktop, bool tray, int firstDisplay) {
  // A filled pointer means a started desktop: the only way to leave it filled without a successful
  // start is the failure below, which ends the process.
  if (desktop) return *desktop;
  desktop = std::make_unique<PrivateDesktop>();
  desktop->setTray(tray);
  // 0 stands for no wish, and the desktop keeps its own first choice of display number.
  if (firstDisplay > 0) desktop->setFirstDisplayNumber(firstDisplay);
  QString error;
  if (!desktop->start(&error)) {
    std::fprintf(stderr, "the shared private desktop did not start: %s\n", qPrintable(error));
    std::exit(1);
  }
  return *desktop;
}

}  // namespace

PrivateDesktop& E2eEnvironment::desktop() { return started(g_desktop, false, 0); }

PrivateDesktop& E2eEnvironment::trayDesktop() {
  // Another number than the shared desktop's first choice.
  return started(g_trayDesktop, true, 140 + int(QCoreApplication::applicationPid() % 50));
}

bool isListedClient(platform::x11::X11Connection& connection, std::uint32_t window) {
  using platform::x11::X11Properties;
  xcb_connection_t* c = connection.xcb();
  // A list the manager does not keep (xfwm4 announces the stacking list but never sets it)
  // does not count; the plain one must be there.
  bool listed = false;
  for (const xcb_atom_t list :
       {connection.atoms()._NET_CLIENT_LIST, connection.atoms()._NET_CLIENT_LIST_STACKING}) {
    const auto value = X11Properties::take(
        c, X11Properties::request(c, connection.root(), list, 64 * 1024, XCB_ATOM_WINDOW));
    // Only the stacking list may be missing. A missing plain list goes on to the count below
    // instead of being skipped.
    if (!value && list == connection.atoms()._NET_CLIENT_LIST_STACKING) continue;
    // The window must stand in the list exactly once; a list that names it twice is refused like
    // one that lacks it.
    if (std::ranges::count(X11Properties::cardinals(value), window) != 1) return false;
    listed = true;
  }
  return listed;
}

bool frameExtentsAnnounced(platform::x11::X11Connection& probe, std::uint32_t window) {
  using platform::x11::X11Properties;
  xcb_connection_t* c = probe.xcb();
  // Only the presence of the property counts. Its values are not looked at, since four zeros are
  // an announcement too.
  return X11Properties::take(c, X11Properties::request(c, window, probe.atoms()._NET_FRAME_EXTENTS,
                                                       16, XCB_ATOM_CARDINAL))
      .has_value();
}

bool decorationsSettled(platform::x11::X11Connection& probe, std::uint32_t window) {
  if (frameExtentsAnnounced(probe, window)) return true;
  // A window that asks for no decorations (motif hints: the decorations field is valid and
  // empty), as a client-side decorated one does, may never get the property (metacity).
  using platform::x11::X11Properties;
  xcb_connection_t* c = probe.xcb();
  static const char kName[] = "_MOTIF_WM_HINTS";
  // The 1 asks for the atom only if it already exists. If no client has ever made it, no window
  // can carry the hints, and the answer is false. The length leaves out the terminating zero, and
  // the reply belongs to the caller, hence the `free`.
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kName - 1, kName), nullptr);
  const xcb_atom_t hints = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(atom);
  if (hints == XCB_ATOM_NONE) return false;
  const std::vector<std::uint32_t> value = X11Properties::cardinals(
      X11Properties::take(c, X11Properties::request(c, window, hints, 20)));
  constexpr std::uint32_t kDecorationsValid = 2;
  // The first word holds the flags and the third the decorations. {2, 0, 0, 0, 0} passes; {2, 0,
  // 1, 0, 0} asks for decorations and {1, 0, 0, 0, 0} says nothing of them, so both fail. The size
  // is checked first because the property may be absent or short.
  return value.size() >= 3 && (value[0] & kDecorationsValid) && value[2] == 0;
}

std::uint32_t startFocusedClient(PrivateDesktop& desktop, platform::x11::X11Connection& probe,
                                 platform::x11::X11Windows& windows, const QString& program,
                                 const QStringList& args, QProcess** process) {
  QProcess* client = desktop.startClient(program, args);
  // Handed over before anything can time out, so that the caller can stop the client even when 0
  // is returned.
  if (process) *process = client;
  // Windows are matched by this pid, so `program` must open its window itself: one opened by a
  // child process would not be found.
  const auto pid = static_cast<std::int32_t>(client->processId());
  std::uint32_t window = 0;
  waitUntil(
      [&] {
        // The loop does not stop at the first match, so of several windows of the process the last
        // one in the manager's list is taken.
        for (const std::uint32_t w : windows.clientList()) {
          const auto owner = windows.owner(w);
          if (owner && owner->pid == pid) window = w;
        }
        return window != 0;
      },
      std::chrono::milliseconds(20000));
  if (window == 0) return 0;
  // The focus alone is not enough. A manager may announce it before the frame or the client lists
  // are up to date, and a test that read geometry then could see the window without its frame.
  const bool focused = desktop.activate(window, [&] {
    return windows.activeWindow() == window && decorationsSettled(probe, window) &&
           isListedClient(probe, window);
  });
  return focused ? window : 0;
}

std::uint32_t startFocusedXterm(PrivateDesktop& desktop, platform::x11::X11Connection& probe,
                                platform::x11::X11Windows& windows, const QString& geometry,
                                QProcess** process) {
  return startFocusedClient(desktop, probe, windows, QStringLiteral("xterm"),
                            {QStringLiteral("-geometry"), geometry}, process);
}

QString writeMenuStore(PrivateDesktop& desktop, const Rect& leftColumn, int moreNotes) {
  QString error;
  auto backend = platform::x11::X11Platform::connect(desktop.display().toLocal8Bit(), &error);
  if (!backend) {
    ADD_FAILURE() << error.toStdString();
    return {};
  }
  const auto front = backend->workspace().frontmostApplication();
  // The identifier becomes a key of the store and the name is what the caller gets back, so
  // neither may be empty.
  if (!front || front->bundleIdentifier.isEmpty() || front->localizedName.isEmpty()) {
    ADD_FAILURE() << "no application with an identifier and a name in front";
    return {};
  }
  // Makes a list with a single state. Each state is recorded against a display of 1440 × 900 at
  // the origin, so the frames passed in must be meant for that size.
  const auto state = [](const QString& name, const QString& bundleId, const QString& appName,
                        const Rect& frame) {
    WindowStateRecord record;
    record.fields.appBundleId = bundleId;
    record.fields.appName = appName;
    record.fields.windowStateName = name;
    record.fields.originalWindowRect = frame;
    record.fields.originalQuartzDisplayBounds = Rect(0, 0, 1440, 900);
    return std::make_shared<WindowStateList>(
        WindowStateList{WindowState::windowStateWithRecord(record)});
  };
  WindowStateDictionary lists;
  lists.insert(Model::kDefaults, Model::makeDefaultWindowStates());
  lists.insert(front->bundleIdentifier,
               state(QStringLiteral("Left Column"), front->bundleIdentifier, front->localizedName,
                     leftColumn));
  const WindowStateListPtr notes =
      state(QStringLiteral("Wide"), QStringLiteral("org.example.Notes"), QStringLiteral("Notes"),
            Rect(0, 0, 1440, 450));
  // The places repeat after 40 notes: "Note 41" has 41 % 40 = 1 and lies at (20, 10) like "Note
  // 1". The farthest, at (780, 390) with 600 × 400, ends at (1380, 790) and so still fits the 1440
  // × 900 display.
  for (int i = 1; i <= moreNotes; ++i) {
    notes->push_back(state(QStringLiteral("Note %1").arg(i), QStringLiteral("org.example.Notes"),
                           QStringLiteral("Notes"), Rect(20 * (i % 40), 10 * (i % 40), 600, 400))
                         ->front());
  }
  lists.insert(QStringLiteral("org.example.Notes"), notes);
  const QString folder = desktop.home() + QStringLiteral("/.local/share/Paneward");
  // The folder is made here because the application may not have run on this desktop yet. An
  // existing folder also counts as success.
  if (!QDir().mkpath(folder) ||
      !StoreWriter::writeFile(folder + QStringLiteral("/keyEvents.data"),
                              StoreWriter::fileContents(Model::archiveSnapshot(lists)), &error)) {
    ADD_FAILURE() << "store not written: " << error.toStdString();
    return {};
  }
  return front->localizedName;
}

bool managerCaughtUp(platform::x11::X11Connection& probe) {
  // A configure request for an unmapped window of the probe's own goes to the manager, which
  // must carry it out (every manager does; not every one answers other requests for a window
  // it does not manage): the window's new size comes back once the manager reached it.
  xcb_connection_t* c = probe.xcb();
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // The window starts 1 wide, is never mapped and so never shows. Its event mask brings the probe
  // the notice of its new size.
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, probe.root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  bool answered = false;
  const int listener = probe.addListener([&](const xcb_generic_event_t* event) {
    // The mask drops the bit that marks an event sent by another client, so a notice the manager
    // sends itself counts like one from the server.
    if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) return;
    const auto* notify = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
    // Once true, the answer stays true, whatever events follow. Width 2 tells the requested change
    // from other notices about the same window.
    answered = answered || (notify->window == window && notify->width == 2);
  });
  const std::uint32_t width = 2;
  xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH, &width);
  probe.flush();
  const bool caughtUp = waitUntil([&] { return answered; });
  // The listener refers to local variables, so it has to go before the function returns, after a
  // timeout as well.
  probe.removeListener(listener);
  xcb_destroy_window(c, window);
  probe.sync();
  return caughtUp;
}

void runPostedEvents() {
  bool reached = false;
  // The queued connection matters: on the same thread a direct call would set the flag at once,
  // before the events already waiting.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
  waitUntil([&reached] { return reached; });
}

// A failed assertion only returns from this function. The caller has to check for a fatal failure
// before using `probe` or `windows`, which may not have been set.
void startProbedDesktop(PrivateDesktop& desktop, bool tray,
                        std::unique_ptr<platform::x11::X11Connection>& probe,
                        std::unique_ptr<platform::x11::X11Windows>& windows) {
  desktop.setTray(tray);
  QString error;
  ASSERT_TRUE(desktop.start(&error)) << error.toStdString();
  probe = platform::x11::X11Connection::open(desktop.display().toLocal8Bit(), &error);
  ASSERT_TRUE(probe) << error.toStdString();
  windows = std::make_unique<platform::x11::X11Windows>(*probe);
}

void setUserDefault(PrivateDesktop& desktop, const QString& key, const QVariant& value) {
  // The settings object writes its file when it is destroyed at the end of the function, so an
  // application started afterwards reads the new value.
  QSettings defaults(desktop.home() + QStringLiteral("/.config/Paneward/Paneward.conf"),
                     QSettings::IniFormat);
  defaults.setValue(key, value);
}

void startPanewardOn(PrivateDesktop& desktop, QProcess& paneward, ReadinessSocket& ready,
                     const QProcessEnvironment& extra, QByteArray* err) {
  // The notice of the first start would add a window or a notification to every test's
  // first start: a test that wants it says so in the user defaults.
  {
    // The inner block ends the life of this object, and so writes the file, before the binary
    // starts and reads it.
    QSettings defaults(desktop.home() + QStringLiteral("/.config/Paneward/Paneward.conf"),
                       QSettings::IniFormat);
    // A value set earlier is kept, even false, which is how a test asks to see the notice.
    // `setUserDefault` must therefore be called before this function.
    if (!defaults.contains(QLatin1String(FirstStartNoticeShown)))
      defaults.setValue(QLatin1String(FirstStartNoticeShown), true);
  }
  QProcessEnvironment env = desktop.environment();
  // Later entries win: `extra` overrides the desktop's environment, and the socket is set last so
  // that `extra` cannot redirect the readiness message.
  env.insert(extra);
  env.insert(QStringLiteral("NOTIFY_SOCKET"), ready.path());
  paneward.setProcessEnvironment(env);
  paneward.start(QStringLiteral(PANEWARD_BINARY), {});
  ASSERT_TRUE(paneward.waitForStarted(10000));
  // `err` must not be null, as the failure message reads it.
  ASSERT_TRUE(ready.waitForReady(paneward, err, 60000)) << err->toStdString();
}

QStringList visibleWindows(PrivateDesktop& desktop, const QString& className) {
  // The tool prints one id per line. Skipping empty parts makes no output an empty list rather
  // than a list with one empty id.
  return desktop
      .run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--classname"), className})
      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList shownWindows(PrivateDesktop& desktop, const QString& className) {
  QStringList shown;
  // The predicate stores each listing as it tests it, so the ids returned are the very ones that
  // ended the wait.
  waitUntil([&] { return !(shown = visibleWindows(desktop, className)).isEmpty(); },
            std::chrono::milliseconds(15000));
  return shown;
}

bool opensMenu(PrivateDesktop& desktop, const QString& icon, const QStringList& before,
               const QString& className) {
  const auto opened = [&] {
    const QStringList now = visibleWindows(desktop, className);
    return std::any_of(now.begin(), now.end(),
                       [&](const QString& w) { return !before.contains(w); });
  };
  // The click comes only after the icon has come to rest; a place read while the tray is still
  // arranging its icons could be empty by the time the pointer gets there.
  const Rect place = settledPlaceOf(desktop, icon);
  if (place.isEmpty()) {
    ADD_FAILURE() << "the tray icon never kept its place";
    return false;
  }
  clickMiddleOf(desktop, place);
  if (waitUntil(opened, std::chrono::milliseconds(10000))) return true;
  // Printing the place clicked beside the present one shows whether the icon moved away in
  // between.
  ADD_FAILURE() << "clicked the icon at " << place << ", which is now at "
                << placeOf(desktop, icon);
  return false;
}

QString newVisibleWindow(PrivateDesktop& desktop, const QStringList& before) {
  QString shown;
  waitUntil(
      [&] {
        // If several new windows show in the same poll, the last one listed is returned.
        for (const QString& w : visibleWindows(desktop)) {
          if (!before.contains(w)) shown = w;
        }
        return !shown.isEmpty();
      },
      std::chrono::milliseconds(10000));
  return shown;
}

Rect placeOf(PrivateDesktop& desktop, const QString& id) {
  const QString info = desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
  const auto number = [&](const char* label) {
    const QRegularExpression re(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(label)));
    // A label that is not found gives an empty capture, which converts to 0. For a window that is
    // gone the whole result is thus a 0 × 0 rectangle at the origin, and `settledPlaceOf` keeps
    // waiting on it.
    return re.match(info).captured(1).toDouble();
  };
  return Rect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
              number("Height"));
}

Rect settledPlaceOf(PrivateDesktop& desktop, const QString& id) {
  Rect place;
  // Each reading is also kept in `place`. The last one `settlesTo` takes is the one it found equal
  // to the settled rectangle, so `place` holds the settled place on success.
  const bool settled = settlesTo([&] { return place = placeOf(desktop, id); },
                                 [](const Rect& r) { return !r.isEmpty(); });
  return settled ? place : Rect();
}

void clickAt(PrivateDesktop& desktop, int x, int y, int button) {
  // Move and click go in one call, so no other command of the test comes between them.
  desktop.run(QStringLiteral("xdotool"),
              {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
               QStringLiteral("click"), QString::number(button)});
}

void clickMiddleOf(PrivateDesktop& desktop, const Rect& r, int button) {
  // Fractions are cut off: a rectangle at x 100 that is 25 wide is clicked at x 112.
  clickAt(desktop, int(r.x() + r.width() / 2), int(r.y() + r.height() / 2), button);
}

void pressKeys(PrivateDesktop& desktop, const QStringList& names) {
  desktop.run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + names);
}

bool settlesTo(const std::function<Rect()>& current,
               const std::function<bool(const Rect&)>& wanted) {
  if (!waitUntil([&] { return wanted(current()); }, std::chrono::milliseconds(10000))) return false;
  QElapsedTimer stable;
  stable.start();
  const Rect settled = current();
  // The wait ends on a change or after more than 300 ms without one, and the last comparison tells
  // the two apart. A change gives false at once; the watch does not start over.
  return waitUntil([&] { return current() != settled || stable.elapsed() > 300; }) &&
         current() == settled;
}

void noteMovesAndResizes(AccessibilityElement& window, QStringList& seen) {
  // The callback holds a reference to `seen`, so the list must outlive the observers. Moves and
  // resizes go into the same list in the order they arrive.
  auto record = [&seen](const std::shared_ptr<AccessibilityObserver>&,
                        const std::shared_ptr<AccessibilityElement>&,
                        const QString& n) { seen << n; };
  window.addObserver(AccessibilityObserver::observerForNotification(
      QString::fromLatin1(NSAccessibilityWindowMovedNotification), record));
  window.addObserver(AccessibilityObserver::observerForNotification(
      QString::fromLatin1(NSAccessibilityWindowResizedNotification), record));
}

Rect usableAreaOf(PrivateDesktop& desktop, const Rect& bounds) {
  QString error;
  const std::unique_ptr<platform::x11::X11Platform> backend =
      platform::x11::X11Platform::connect(desktop.display().toLocal8Bit(), &error);
  if (!backend) return bounds;
  for (const platform::DisplayRecord& d :
       backend->displays().displayRecords().value_or(std::vector<platform::DisplayRecord>{})) {
    // The monitor is found by exactly equal bounds. An empty usable area is taken as none known,
    // and the full bounds are returned, as they are when the backend cannot connect or has no
    // records.
    if (d.bounds == bounds) return d.usableArea.isEmpty() ? bounds : d.usableArea;
  }
  return bounds;
}
