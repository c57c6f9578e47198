#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "E2eDesktop.h"

// One private X server and window manager for the whole binary; the toolkit itself runs
// on the offscreen plugin, so only the backend's own connection talks to the server.
int main(int argc, char** argv) {
  // Never the user's folders or display.
  QTemporaryDir home;
  usePrivateUserFolders(home);
  qunsetenv("DISPLAY");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new E2eEnvironment);
  return RUN_ALL_TESTS();
}
