#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/AccessibilityService.h"

namespace platform::sim {

class SimWorkspace;

// Applications owning windows, as the accessibility interface shows them. Windows have a
// frame, settable flags, size limits and size steps (the owner clamps every size it is
// given and rounds it down to its steps, as real applications do); each application has a
// focused and a main window; the focused application is the workspace's frontmost one; the
// workspace's activateWindow focuses a window here and makes its application frontmost.
// Every attribute write and every settability query is recorded. Notifications fire when a
// window moves or is resized (by a test or by a write) and when an application's main
// window changes; they reach observers on a later turn of the Qt event loop, only while the
// observer's source is on the main loop, and are held while a menu is being tracked.
class SimAccessibility : public AccessibilityService {
 public:
  using WindowId = std::uint32_t;

  struct Window {
    WindowId id = 0;
    std::int32_t pid = -1;
    QString title;
    Rect frame;
    bool positionSettable = true;
    bool sizeSettable = true;
    Size minSize;  // 0 = no lower limit beyond zero
    Size maxSize;  // 0 = no upper limit in that axis
    // Steps the owner takes sizes in, counted from the minimum size (a terminal's cells);
    // 0 = any size in that axis.
    Size resizeIncrements;
    // Further read-only attributes, and a test's replacement of a built-in one (an empty
    // value makes it unreadable).
    std::map<QString, AXAttributeValue> attributes;
  };

  // One call of setAttributeValue, with what the element answered.
  struct Write {
    std::int32_t pid = -1;
    WindowId window = 0;  // 0 for an application or the system-wide element
    QString attribute;
    AXAttributeValue value;
    AXError result = kAXErrorSuccess;
  };

  explicit SimAccessibility(SimWorkspace& workspace);
  ~SimAccessibility() override;
  SimAccessibility(const SimAccessibility&) = delete;
  SimAccessibility& operator=(const SimAccessibility&) = delete;

  // Applications are registered with the workspace too; `activate` makes one frontmost.
  void addApplication(std::int32_t pid, const QString& identifier, const QString& name,
                      const QString& location = {});
  // The application quits: its windows vanish.
  void removeApplication(std::int32_t pid);
  void activate(std::int32_t pid, bool notify = true);

  // A new window of `pid`; the first window of an application becomes focused and main.
  WindowId addWindow(std::int32_t pid, const Rect& frame, const QString& title = {});
  // The window vanishes: elements for it report kAXErrorInvalidUIElement from now on.
  void removeWindow(WindowId id);
  const Window* window(WindowId id) const;
  void setPositionSettable(WindowId id, bool settable);
  void setSizeSettable(WindowId id, bool settable);
  void setMinSize(WindowId id, Size size);
  void setMaxSize(WindowId id, Size size);
  void setResizeIncrements(WindowId id, Size increments);
  void setAttribute(WindowId id, const QString& attribute, const AXAttributeValue& value);
  // The owner moves or resizes the window (sizes are clamped); notifications follow.
  void moveWindow(WindowId id, Point origin);
  void resizeWindow(WindowId id, Size size);
  void setFrame(WindowId id, const Rect& frame);
  void focusWindow(WindowId id);
  // Makes the window its application's main window and fires AXMainWindowChanged.
  void setMainWindow(WindowId id);
  WindowId focusedWindow(std::int32_t pid) const;
  WindowId mainWindow(std::int32_t pid) const;

  // Fresh element references, as the platform would hand them out.
  AXElementRef applicationElement(std::int32_t pid);
  AXElementRef windowElement(WindowId id);

  // While untrusted, element reads and writes fail with kAXErrorAPIDisabled.
  void setTrusted(bool trusted) { trusted_ = trusted; }
  int promptCount() const { return prompts_; }
  // While on, notifications are held; turning it off delivers them on a later turn.
  void setMenuTracking(bool tracking);

  const std::vector<Write>& writes() const { return writes_; }
  const QStringList& settableQueries() const { return settableQueries_; }
  void clearRecords();
  // Platform observers alive / scheduled on the main loop; subscriptions of live observers.
  int observerCount() const;
  int scheduledObserverCount() const;
  int subscriptionCount() const;

  bool isProcessTrusted() override { return trusted_; }
  bool isProcessTrustedWithPrompt(bool prompt) override;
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

 private:
  class Element;
  class Observer;
  struct Application {
    std::int32_t pid = -1;
    QString identifier;
    QString name;
    WindowId focused = 0;
    WindowId main = 0;
  };
  struct Pending {
    std::weak_ptr<Observer> observer;
    int kind = 0;
    std::int32_t pid = -1;
    WindowId window = 0;
    QString notification;
  };

  Window* findWindow(WindowId id);
  Application* findApplication(std::int32_t pid);
  const Element* ours(const AXElementRef& element) const;
  std::shared_ptr<Observer> ours(const AXObserverRef& observer) const;
  AXElementRef makeElement(int kind, std::int32_t pid, WindowId window) const;
  void applyFrame(Window& w, const Rect& frame);
  void fire(int kind, std::int32_t pid, WindowId window, const QString& notification);
  void scheduleFlush();
  void flush();

  SimWorkspace& workspace_;
  const std::uint64_t instance_;
  std::vector<Application> apps_;
  std::vector<Window> windows_;
  WindowId nextWindow_ = 1;
  bool trusted_ = true;
  int prompts_ = 0;
  bool menuTracking_ = false;
  bool flushScheduled_ = false;
  std::vector<std::weak_ptr<Observer>> observers_;
  std::vector<Pending> pending_;
  std::vector<Write> writes_;
  QStringList settableQueries_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::sim
