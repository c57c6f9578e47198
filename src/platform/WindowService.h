#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "geometry/Rect.h"
#include "geometry/Size.h"
#include "platform/Subscription.h"

namespace platform {

// A window of another application as a backend names it; 0 is no window.
using WindowId = std::uint64_t;

// The application that owns the focused window.
struct FrontApplication {
  // The desktop-entry id where one matches the window, else its class; empty when neither.
  QString identity;
  QString name;
  // The workspace's number for the application: its process id, or on X11 a number below
  // -1 that stands for a client leader when the windows carry no process id.
  std::int32_t processIdentifier = -1;
};

// Everything a press needs about the window the user works in, asked of the window
// system in one batch.
struct FocusSnapshot {
  std::optional<FrontApplication> application;
  WindowId window = 0;
  // The window's frame; none when there is no window or it went while being read.
  std::optional<Rect> frame;
  Size resizeIncrements;
};

// How a watched window changed.
enum class WindowChange { Moved, Resized, Destroyed };

// Other applications' windows: which one has the focus, their frames, and moving them.
// A frame is what the user sees, in the global top-left-origin space of the display
// bounds: the decorations the desktop draws are included, the invisible shadow margins a
// client-side decorated window draws around itself are not.
class WindowService {
 public:
  using FrameHandler = std::function<void(std::optional<Rect> frame)>;
  using ChangeHandler = std::function<void(WindowChange change)>;
  using FocusHandler = std::function<void(std::int32_t processIdentifier)>;

  virtual ~WindowService() = default;

  // Whether this process may read and move other applications' windows.
  virtual bool isTrusted() = 0;
  // The same, and where the desktop needs a step from the user before it grants that (an
  // extension to enable), tells the user how.
  virtual bool requestTrust() = 0;
  // The application owning the focused window; none when no window has the focus.
  virtual std::optional<FrontApplication> frontApplication() = 0;
  // The application's focused window: the active window when the application is in front,
  // else its topmost one; none when it has no window or no longer runs.
  virtual std::optional<WindowId> focusedWindow(std::int32_t processIdentifier) = 0;
  // Whether the application with that number still runs.
  virtual bool isRunning(std::int32_t processIdentifier) = 0;
  // The front application, its focused window, that window's frame and resize steps, read
  // together as one batch of requests.
  virtual FocusSnapshot focusSnapshot() = 0;

  // Whether the window still exists.
  virtual bool exists(WindowId window) = 0;
  // The process that owns the window; -1 when unknown or the window is gone.
  virtual std::int32_t processOf(WindowId window) = 0;
  // The window's title, from another program: untrusted text; none once it is gone.
  virtual std::optional<QString> title(WindowId window) = 0;
  // The window's frame; none once it is gone.
  virtual std::optional<Rect> frame(WindowId window) = 0;
  // Whether the window can be moved / resized at all (a fixed-size window cannot be resized).
  virtual bool canMove(WindowId window) = 0;
  virtual bool canResize(WindowId window) = 0;
  // The steps in which the window takes sizes (a terminal's character cell), per axis; 0 in
  // an axis without steps.
  virtual Size resizeIncrements(WindowId window) = 0;

  // Asks the desktop, in one request, to give the window this frame; `done` (may be empty)
  // runs on the main thread once with the frame the window got, or none when it is gone
  // or refused. A backend may settle first (leave a maximized state) without blocking.
  virtual void moveResize(WindowId window, const Rect& frame, FrameHandler done) = 0;
  // Brings the window's application to the front and gives the window the focus, as a
  // click on it would; false when the window is gone.
  virtual bool activate(WindowId window) = 0;

  // `handler` runs on the main thread after each change of the window (moved, resized,
  // destroyed), whoever made it; after Destroyed it runs no more.
  virtual std::unique_ptr<Subscription> subscribeChanges(WindowId window,
                                                         ChangeHandler handler) = 0;
  // `handler` runs on the main thread each time the focused window of an application
  // changes, with that application's number.
  virtual std::unique_ptr<Subscription> subscribeFocusChanges(FocusHandler handler) = 0;
};

}  // namespace platform
