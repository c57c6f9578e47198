#pragma once

#include <QString>

// Whether this application is the frontmost one, and bringing it to the front.
class WorkspaceUtils {
 public:
  static bool isFrontmostAppThisApp();
  // The same test against another bundle identifier.
  static bool isFrontmostAppThisBundle(const QString& bundleIdentifier);
  // Launching the running application's own location activates it.
  static void bringApplicationToFront();
  static void bringApplicationToFrontIfInBackground();
};
