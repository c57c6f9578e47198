#pragma once

#include <memory>

#include "core/WindowStateList.h"
#include "platform/NotificationService.h"

class Model;

// The notice of the first start: Paneward is in the tray (and running, on a desktop without
// one), what the default states' shortcuts do, that while it runs they take those keys from
// the applications (a browser's Alt+digit tab keys), and how to change them. Shown once
// ever: the preferences remember it once the desktop has shown it.
class FirstStartNotice {
 public:
  FirstStartNotice() = delete;

  static constexpr char kTopic[] = "first-start";

  // The notice for these default states, each named with its shortcut; one without a
  // shortcut is left out.
  static platform::Notification notification(const WindowStateListView& defaults);
  // Shows the notice unless the store's preferences say it was shown, and records it as
  // shown once the desktop showed it.
  static void tellOnce(const std::shared_ptr<Model>& model,
                       platform::NotificationService& notifications);
};
