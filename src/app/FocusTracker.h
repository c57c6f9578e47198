#pragma once

#include <QObject>
#include <memory>
#include <optional>

#include "geometry/Rect.h"
#include "platform/WorkspaceService.h"

class AccessibilityElement;
class QuartzDisplay;

// The running picture of the window the user works in: the frontmost application other than
// this one, its application and focused-window elements, that window's frame and its
// display. A complete refresh attaches three observers (main window changed on the
// application, moved and resized on the window) and detaches the previous ones first, so
// they never accumulate; the observers refresh the picture and announce it with `changed`.
// Held in a shared pointer: the observers' callbacks hold it weakly. Main thread only.
class FocusTracker : public QObject, public std::enable_shared_from_this<FocusTracker> {
  Q_OBJECT

 public:
  // Every field empty.
  FocusTracker();
  ~FocusTracker() override;
  FocusTracker(const FocusTracker&) = delete;
  FocusTracker& operator=(const FocusTracker&) = delete;

  // Asks the workspace for the frontmost application and refreshes the whole picture. While
  // this application is in front (its popovers, its settings window) the target stays as it
  // was; with none in front only the application is forgotten.
  void updateApplicationTracking();
  std::optional<platform::RunningApplication> updateCurrentApplication();
  // The elements of the current application, its focused window's frame and display, and
  // the observers. Without a focused window the frame and display of the last one stay.
  void updateApplicationTrackingElements();
  std::shared_ptr<AccessibilityElement> updateApplicationElement();
  std::shared_ptr<AccessibilityElement> updateWindowElement();
  // The frame as the window element reports it; an unreadable half counts as zeros.
  void updateWindowRect();
  // The display of the frame, the nearest one for a frame on none.
  void updateCurrentDisplay();

  const std::optional<platform::RunningApplication>& currentApplication() const {
    return currentApplication_;
  }
  void setCurrentApplication(std::optional<platform::RunningApplication> application) {
    currentApplication_ = std::move(application);
  }
  const std::shared_ptr<AccessibilityElement>& appElement() const { return appElement_; }
  const std::shared_ptr<AccessibilityElement>& windowElement() const { return windowElement_; }
  // The outgoing elements, held only while their observers are detached.
  const std::shared_ptr<AccessibilityElement>& previousAppElement() const {
    return previousAppElement_;
  }
  const std::shared_ptr<AccessibilityElement>& previousWindowElement() const {
    return previousWindowElement_;
  }
  const Rect& windowRect() const { return windowRect_; }
  void setWindowRect(const Rect& rect) { windowRect_ = rect; }
  const std::shared_ptr<QuartzDisplay>& currentDisplay() const { return currentDisplay_; }
  void setCurrentDisplay(std::shared_ptr<QuartzDisplay> display) {
    currentDisplay_ = std::move(display);
  }

 signals:
  // The tracked window moved, was resized or gave way to another main window, and the
  // picture has followed. Only the observers announce: a refresh a caller asks for does not.
  void changed();

 private:
  // Attaches the three observers of a complete tracking update.
  void observeTrackedElements();

  std::optional<platform::RunningApplication> currentApplication_;
  std::shared_ptr<AccessibilityElement> appElement_;
  std::shared_ptr<AccessibilityElement> windowElement_;
  std::shared_ptr<AccessibilityElement> previousAppElement_;
  std::shared_ptr<AccessibilityElement> previousWindowElement_;
  Rect windowRect_;
  std::shared_ptr<QuartzDisplay> currentDisplay_;
};
