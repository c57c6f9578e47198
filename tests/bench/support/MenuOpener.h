#pragma once

#include <optional>

#include "FirstPaint.h"
#include "Samples.h"
#include "geometry/Rect.h"

class QMenu;
class SimApplication;

// Opens the status menu of a launched SimApplication as the user would, times each opening
// to its first paint, and closes it again.
class MenuOpener {
 public:
  // Milliseconds, one value per opening.
  struct Figures {
    Samples rebuild;  // the click to the end of the menu's aboutToShow work
    Samples paint;    // from there to the first paint drawn by the server
    Samples total;
    Samples cpu;      // the main thread's processor time within the total
    Samples submenu;  // an application's submenu: its opening to its first paint
    Samples removal;  // the removal of the items after the menu closed
    // The process's resident memory in MB: before the first opening, at the menu's first
    // paint, and after the removal of its items.
    Samples residentBefore;
    Samples residentOpen;
    Samples residentClosed;
  };

  // `icon`: where the tray shows the status icon, in the window system's pixels.
  MenuOpener(SimApplication& sim, FirstPaint& paint, const Rect& icon);

  // One opening and its closing: by a plain click (the per-application layout, then one
  // application's submenu is opened too) or by the tray host's context request (flat).
  // False, after a line on standard error, when the menu was not painted.
  bool open(bool flat, Figures& into);
  // Waits until the menu has removed its items. The removal's time is that of the one turn
  // of the event loop during which it happened; the resident memory is read after it.
  void waitForRemoval(Figures& into);

  // The process's resident memory (VmRSS) in MB; 0 when unreadable.
  static double residentMb();

 private:
  // Opens the submenu of the application in the middle of the list, as the pointer resting
  // on its item does.
  bool openSubmenu(Figures& into);

  SimApplication& sim_;
  QMenu* menu_;
  FirstPaint& paint_;
  Rect icon_;
  std::optional<FirstPaint::Clock::time_point> rebuilt_;
};
