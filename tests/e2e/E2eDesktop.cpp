#include "E2eDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cstdlib>

#include "core/Model.h"
#include "core/StoreWriter.h"
#include "core/WindowState.h"
#include "core/WindowStateRecord.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11Properties.h"
#include "platform/x11/X11Windows.h"

namespace {
std::unique_ptr<PrivateDesktop> g_desktop;
std::unique_ptr<PrivateDesktop> g_trayDesktop;
}  // namespace

void E2eEnvironment::SetUp() {
  g_desktop = std::make_unique<PrivateDesktop>();
  QString error;
  ASSERT_TRUE(g_desktop->start(&error)) << error.toStdString();
}

void E2eEnvironment::TearDown() {
  g_trayDesktop.reset();
  g_desktop.reset();
}

PrivateDesktop& E2eEnvironment::desktop() { return *g_desktop; }

PrivateDesktop& E2eEnvironment::trayDesktop() {
  if (!g_trayDesktop) {
    g_trayDesktop = std::make_unique<PrivateDesktop>();
    g_trayDesktop->setTray(true);
    // Another number than the shared desktop's first choice.
    g_trayDesktop->setFirstDisplayNumber(140 + int(QCoreApplication::applicationPid() % 50));
    QString error;
    EXPECT_TRUE(g_trayDesktop->start(&error)) << error.toStdString();
  }
  return *g_trayDesktop;
}

bool isListedClient(platform::x11::X11Connection& connection, std::uint32_t window) {
  using platform::x11::X11Properties;
  xcb_connection_t* c = connection.xcb();
  for (const xcb_atom_t list :
       {connection.atoms()._NET_CLIENT_LIST, connection.atoms()._NET_CLIENT_LIST_STACKING}) {
    const std::vector<std::uint32_t> ids = X11Properties::cardinals(X11Properties::take(
        c, X11Properties::request(c, connection.root(), list, 64 * 1024, XCB_ATOM_WINDOW)));
    if (std::ranges::count(ids, window) != 1) return false;
  }
  return true;
}

std::uint32_t startFocusedXterm(PrivateDesktop& desktop, platform::x11::X11Connection& probe,
                                platform::x11::X11Windows& windows, const QString& geometry,
                                QProcess** process) {
  QProcess* xterm =
      desktop.startClient(QStringLiteral("xterm"), {QStringLiteral("-geometry"), geometry});
  if (process) *process = xterm;
  const auto pid = static_cast<std::int32_t>(xterm->processId());
  std::uint32_t window = 0;
  waitUntil(
      [&] {
        for (const std::uint32_t w : windows.clientList()) {
          const auto owner = windows.owner(w);
          if (owner && owner->pid == pid) window = w;
        }
        return window != 0;
      },
      std::chrono::milliseconds(20000));
  if (window == 0) return 0;
  const bool focused = desktop.activate(window, [&] {
    const auto g = windows.geometry(window);
    return windows.activeWindow() == window && g && g->extents.top > 0 &&
           isListedClient(probe, window);
  });
  return focused ? window : 0;
}

QString writeMenuStore(PrivateDesktop& desktop, const Rect& leftColumn) {
  QString error;
  auto backend = platform::x11::X11Platform::connect(desktop.display().toLocal8Bit(), &error);
  if (!backend) {
    ADD_FAILURE() << error.toStdString();
    return {};
  }
  const auto front = backend->workspace().frontmostApplication();
  if (!front || front->bundleIdentifier.isEmpty() || front->localizedName.isEmpty()) {
    ADD_FAILURE() << "no application with an identifier and a name in front";
    return {};
  }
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
  lists.insert(QStringLiteral("org.example.Notes"),
               state(QStringLiteral("Wide"), QStringLiteral("org.example.Notes"),
                     QStringLiteral("Notes"), Rect(0, 0, 1440, 450)));
  const QString folder = desktop.home() + QStringLiteral("/.local/share/Paneward");
  if (!QDir().mkpath(folder) ||
      !StoreWriter::writeFile(folder + QStringLiteral("/keyEvents.data"),
                              StoreWriter::fileContents(Model::archiveSnapshot(lists)), &error)) {
    ADD_FAILURE() << "store not written: " << error.toStdString();
    return {};
  }
  return front->localizedName;
}

bool managerCaughtUp(platform::x11::X11Connection& probe) {
  xcb_connection_t* c = probe.xcb();
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, probe.root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  bool answered = false;
  const xcb_atom_t extents = probe.atoms()._NET_FRAME_EXTENTS;
  const int listener = probe.addListener([&](const xcb_generic_event_t* event) {
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    answered = answered || (notify->window == window && notify->atom == extents);
  });
  xcb_client_message_event_t request{};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = window;
  static const char kRequest[] = "_NET_REQUEST_FRAME_EXTENTS";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kRequest - 1, kRequest), nullptr);
  request.type = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(atom);
  xcb_send_event(c, 0, probe.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&request));
  probe.flush();
  const bool caughtUp = waitUntil([&] { return answered; });
  probe.removeListener(listener);
  xcb_destroy_window(c, window);
  probe.sync();
  return caughtUp;
}

void runPostedEvents() {
  bool reached = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
  waitUntil([&reached] { return reached; });
}
