#pragma once

#include <QString>

// Whether this application is the frontmost one, bringing it to the front, and login agent
// files prepared elsewhere.
class WorkspaceUtils {
 public:
  static bool isFrontmostAppThisApp();
  // The same test against another bundle identifier.
  static bool isFrontmostAppThisBundle(const QString& bundleIdentifier);
  // Launching the running application's own location activates it.
  static void bringApplicationToFront();
  static void bringApplicationToFrontIfInBackground();

  // A login agent file prepared elsewhere, named by its path; the copy in the login-agents
  // folder carries the same file name. Installing makes the folder (owner only) when it is
  // missing and never replaces an installed file; failures are ignored.
  static void installStartupLaunchdItem(const QString& path);
  static void uninstallStartupLaunchdItem(const QString& path);
  static bool isStartupItemInstalled(const QString& path);
};
