#include "E2eDesktop.h"

#include <QCoreApplication>
#include <algorithm>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Properties.h"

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
    g_trayDesktop->setTaskBar(true);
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
