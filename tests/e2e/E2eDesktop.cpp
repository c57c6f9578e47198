#include "E2eDesktop.h"

namespace {
std::unique_ptr<PrivateDesktop> g_desktop;
}

void E2eEnvironment::SetUp() {
  g_desktop = std::make_unique<PrivateDesktop>();
  QString error;
  ASSERT_TRUE(g_desktop->start(&error)) << error.toStdString();
}

void E2eEnvironment::TearDown() { g_desktop.reset(); }

PrivateDesktop& E2eEnvironment::desktop() { return *g_desktop; }
