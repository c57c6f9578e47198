#include "system/WorkspaceUtils.h"

#include "platform/Platform.h"

namespace {

QString frontmostBundleIdentifier() {
  const auto front = platform::Platform::current().workspace().frontmostApplication();
  return front ? front->bundleIdentifier : QString();
}

}  // namespace

bool WorkspaceUtils::isFrontmostAppThisBundle(const QString& bundleIdentifier) {
  const QString front = frontmostBundleIdentifier();
  // A frontmost application without an identifier is never this one.
  return !front.isEmpty() && front == bundleIdentifier;
}

bool WorkspaceUtils::isFrontmostAppThisApp() {
  return isFrontmostAppThisBundle(platform::Platform::current().identity().bundleIdentifier());
}

void WorkspaceUtils::bringApplicationToFront() {
  platform::Platform& p = platform::Platform::current();
  p.workspace().launchApplication(p.identity().bundlePath());
}

void WorkspaceUtils::bringApplicationToFrontIfInBackground() {
  if (platform::Platform::current().identity().bundleIdentifier() != frontmostBundleIdentifier()) {
    bringApplicationToFront();
  }
}
