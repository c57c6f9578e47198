#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>

#include "geometry/Rect.h"
#include "support/PrivateDesktop.h"
#include "support/ReadinessSocket.h"

class AccessibilityElement;

namespace platform::x11 {
class X11Connection;
class X11Windows;
}  // namespace platform::x11

// Rect is a global type: its printer must be found by argument lookup.
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "{" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << "}";
}

// The private desktops the tests of a process share, each started on first use.
class E2eEnvironment : public ::testing::Environment {
 public:
  void TearDown() override;
  static PrivateDesktop& desktop();
  // A second desktop, started on first use, with an XEmbed tray under every manager.
  static PrivateDesktop& trayDesktop();
};

// Whether the manager lists `window` among its clients in each list it keeps (a manager may
// update one before the other, and announce the focus before either).
bool isListedClient(platform::x11::X11Connection& connection, std::uint32_t window);

// Whether the manager has announced the decorations of `window` (_NET_FRAME_EXTENTS is set,
// zero for a window it leaves undecorated).
bool frameExtentsAnnounced(platform::x11::X11Connection& probe, std::uint32_t window);

// Whether the decorations of `window` are known: announced, or none because the window asked
// for none (and may never get the property).
bool decorationsSettled(platform::x11::X11Connection& probe, std::uint32_t window);

// Starts `program` on `desktop`, waits until the manager lists a window of its process and
// its decorations are settled, and focuses it; the window, or 0 when it never showed or never
// took the focus. The client's process goes to `process` when given (for stopClient).
std::uint32_t startFocusedClient(PrivateDesktop& desktop, platform::x11::X11Connection& probe,
                                 platform::x11::X11Windows& windows, const QString& program,
                                 const QStringList& args, QProcess** process = nullptr);

// Starts an xterm with `geometry` on `desktop`, waits until the manager lists and frames it,
// and focuses it; its window, or 0 when it never showed or never took the focus. The
// client's process goes to `process` when given (for stopClient).
std::uint32_t startFocusedXterm(PrivateDesktop& desktop, platform::x11::X11Connection& probe,
                                platform::x11::X11Windows& windows, const QString& geometry,
                                QProcess** process = nullptr);

// Writes the store of `desktop`'s user for the menu tests: the default states, "Left
// Column" (`leftColumn`, captured on the left monitor L 1440 × 900 at the origin) for the
// application in front, and "Wide" for a Notes application that is not running, followed by
// `moreNotes` states "Note 1", "Note 2"… of it. The front application's name, or empty (after a
// test failure) when there was none or the write failed.
QString writeMenuStore(PrivateDesktop& desktop, const Rect& leftColumn, int moreNotes = 0);

// Returns once the window manager has handled every request that reached the server
// before this call (true), or after a timeout (false): a configure request for a window of
// the probe's own, which the manager carries out in turn.
bool managerCaughtUp(platform::x11::X11Connection& probe);

// Returns once what was posted to the event loop before the call has run (posted events
// run in order).
void runPostedEvents();

// Starts `desktop` (with its tray when `tray`) and opens the probe connection that reads
// geometry back, with its window queries.
void startProbedDesktop(PrivateDesktop& desktop, bool tray,
                        std::unique_ptr<platform::x11::X11Connection>& probe,
                        std::unique_ptr<platform::x11::X11Windows>& windows);

// Writes a user default into the application's settings file on `desktop`.
void setUserDefault(PrivateDesktop& desktop, const QString& key, const QVariant& value);

// Starts the real binary on `desktop` (`extra` adds to the desktop's environment) and waits
// until it reports its start-up done through `ready`; what it wrote to its standard error
// meanwhile goes to `err`. The notice of the first start counts as shown unless the user
// defaults already say whether it was.
void startPanewardOn(PrivateDesktop& desktop, QProcess& paneward, ReadinessSocket& ready,
                     const QProcessEnvironment& extra, QByteArray* err);

// The visible windows whose class name matches `className` (a regular expression): the
// application's tray icon, and its menus and windows while they show.
QStringList visibleWindows(PrivateDesktop& desktop,
                           const QString& className = QStringLiteral("paneward"));

// Waits until the application shows a window (its tray icon, once docked); the visible
// windows, or empty after the timeout.
QStringList shownWindows(PrivateDesktop& desktop,
                         const QString& className = QStringLiteral("paneward"));

// Waits until the tray icon `icon` keeps its place, clicks its middle, and waits until the
// application shows a window that is not among `before`: its menu opened. (A count would
// miss a menu that shows while a window of `before` is still going away.)
bool opensMenu(PrivateDesktop& desktop, const QString& icon, const QStringList& before,
               const QString& className = QStringLiteral("paneward"));

// Waits until a window shows that `visibleWindows` did not list in `before`; its id, or
// empty after the timeout.
QString newVisibleWindow(PrivateDesktop& desktop, const QStringList& before);

// A window's rectangle on the screen, as xwininfo reports it.
Rect placeOf(PrivateDesktop& desktop, const QString& id);
// The same once the window has kept it for a moment; empty when it never did. A tray lays
// its icons out after one maps: trayer grows its panel, then moves it back to the edge, a
// few milliseconds later and more while the manager is busy (xfwm4 compositing), so an
// icon shows first at a place it leaves.
Rect settledPlaceOf(PrivateDesktop& desktop, const QString& id);

// Moves the pointer to (x, y) and clicks `button` there.
void clickAt(PrivateDesktop& desktop, int x, int y, int button = 1);
// What the panels leave of the monitor with these bounds, as the backend reads it from the
// desktop: Paneward places its windows inside it. The bounds when the monitor is not found.
Rect usableAreaOf(PrivateDesktop& desktop, const Rect& bounds);
// Clicks `button` at the middle of `r`.
void clickMiddleOf(PrivateDesktop& desktop, const Rect& r, int button = 1);

// Presses the keys one after the other.
void pressKeys(PrivateDesktop& desktop, const QStringList& names);

// Waits until `current` satisfies `wanted` and has then stayed the same for a moment: a
// frame the manager and the application have done with.
bool settlesTo(const std::function<Rect()>& current,
               const std::function<bool(const Rect&)>& wanted);

// Adds observers to `window` that note each move and resize, by the notice's name, in `seen`.
void noteMovesAndResizes(AccessibilityElement& window, QStringList& seen);
