#pragma once

#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/AccessibilityService.h"
#include "platform/x11/X11WindowRequests.h"
#include "platform/x11/X11Windows.h"

namespace platform::x11 {

class X11Connection;

// The accessibility interface on X11 through the window manager's conventions: an
// application is a process (its windows carry its pid, or share a client leader), the
// system-wide element's focused application owns the active window, and a window's
// position and size are its frame including decorations, without the shadows a client-side
// decorated window draws around itself. Writes go to the manager as a pager would send
// them. There is no trust gate on X11: trust is always granted.
//
// A frame is written as position, size, position again. A position written alone waits
// (until the next call into this service or the end of this turn of the event loop) for a
// size for the same window; the two then go as one request, and the repeat of that position
// right after it is already done: with north-west gravity a size keeps the frame's corner
// where the position put it, so the manager is asked for the same frame once instead of
// through two intermediate ones.
class X11Accessibility : public AccessibilityService {
 public:
  class Element;
  class Observer;

  // `windows` answers the queries (shared with the workspace: a press asks each once);
  // `requests` sends the writes.
  X11Accessibility(X11Connection& connection, X11Windows& windows, X11WindowRequests& requests);
  ~X11Accessibility() override;

  bool isProcessTrusted() override { return true; }
  bool isProcessTrustedWithPrompt(bool) override { return true; }

  AXElementRef createSystemWide() override;
  AXElementRef createApplication(std::int32_t pid) override;
  AXError copyAttributeValue(const AXElementRef& element, const QString& attribute,
                             AXAttributeValue* value) override;
  AXError setAttributeValue(const AXElementRef& element, const QString& attribute,
                            const AXAttributeValue& value) override;
  AXError isAttributeSettable(const AXElementRef& element, const QString& attribute,
                              bool* settable) override;
  AXError getPid(const AXElementRef& element, std::int32_t* pid) override;
  AXError copyResizeIncrements(const AXElementRef& element, Size* increments) override;

  AXError createObserver(std::int32_t pid, AXObserverCallback callback,
                         AXObserverRef* observer) override;
  AXError addNotification(const AXObserverRef& observer, const AXElementRef& element,
                          const QString& notification, void* context) override;
  AXError removeNotification(const AXObserverRef& observer, const AXElementRef& element,
                             const QString& notification) override;
  void addObserverToMainLoop(const AXObserverRef& observer) override;
  void removeObserverFromMainLoop(const AXObserverRef& observer) override;

  // The element of a client window (tests and the workspace use it).
  AXElementRef windowElement(xcb_window_t window);
  static xcb_window_t windowOf(const AXElementRef& element);

 private:
  AXElementRef applicationOf(const X11Windows::Owner& owner);
  AXElementRef focusedWindowOf(const Element& application, AXError* error);
  AXError writeFrame(xcb_window_t window, const std::optional<Point>& position,
                     const std::optional<Size>& size);
  AXError holdPosition(xcb_window_t window, const Point& position);
  // Sends a held position alone and forgets the position that went with a size.
  void releaseWrites();
  void leaveMaximized(xcb_window_t window);
  void onEvent(const xcb_generic_event_t* event);
  // Notes that a watched client or frame changed; the frames are read once, on the next
  // turn of the loop (checkConfigured), never from the event pump: a manager restacking
  // under a flood of windows sends these by the hundred, and a read per notice each waited
  // for a busy server while the presses behind it waited too.
  void onConfigure(xcb_window_t window);
  void checkConfigured();
  void onActiveWindowChanged();
  void post(const std::shared_ptr<Observer>& observer, const AXElementRef& element,
            const QString& notification, void* context);

  // The last frame asked of the manager for a window, as sent, while it is recent.
  struct Request {
    X11WindowRequests::FrameRequest frame;
    QDeadlineTimer sent;
  };

  X11Connection& connection_;
  X11Windows& windows_;
  X11WindowRequests& requests_;
  std::map<xcb_window_t, Request> requested_;
  int listener_ = 0;
  std::vector<std::weak_ptr<Observer>> observers_;
  struct WindowPosition {
    xcb_window_t window;
    Point position;
  };
  // The root child holding each client window observed so far, while the server has told
  // of no reparenting of either (both are watched for structure changes from then on).
  std::map<xcb_window_t, xcb_window_t> frames_;
  std::optional<WindowPosition> heldPosition_;
  std::optional<WindowPosition> sentWithSize_;
  bool releaseScheduled_ = false;
  std::set<xcb_window_t> configured_;  // changed since the last check
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::x11
