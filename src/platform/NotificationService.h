#pragma once

#include <QString>
#include <functional>

namespace platform {

// A notice for the user.
struct Notification {
  // What the notice is about, a fixed word of the program's ("store-save"): a later notice
  // about the same thing takes the place of this one on the screen instead of adding another.
  QString topic;
  // The headline, a fixed text of the program's.
  QString summary;
  // Plain text; it may quote files and other programs (state names, paths), so it is never
  // read as markup.
  QString body;
};

// The desktop's notifications: notices the user must see, with the application's name and
// icon, where the desktop shows them; beside the status item where no notification service
// answers.
class NotificationService {
 public:
  using ShownHandler = std::function<void(bool shown)>;

  virtual ~NotificationService() = default;

  // Shows the notice without waiting for the desktop; `done` (may be empty) runs on the main
  // thread once with whether the notice reached the screen (false when neither a
  // notification service nor the status item could show it, or a later one of its topic took
  // its place first).
  virtual void notify(const Notification& notification, ShownHandler done) = 0;
};

}  // namespace platform
