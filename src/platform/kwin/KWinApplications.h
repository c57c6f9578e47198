#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include "platform/WorkspaceService.h"
#include "platform/x11/DesktopEntry.h"

namespace platform::kwin {

struct KWinWindowRecord;

// The application of a window, named by its desktop entry wherever one matches, as the X11
// backend names it: the entry the compositor found (a Wayland app id, or an X client's
// announced desktop file or GTK application id) when it is installed, else the entry whose
// StartupWMClass or name matches the resource class or name, else the compositor's desktop
// file name, else the class. A program thus keeps its identity between a Wayland and an X11
// session, and between its Wayland and Xwayland windows.
//
// KWin reports an X client's class in lower case ("xterm" for "XTerm"): StartupWMClass is
// matched here without regard to case, where the X11 backend compares it exactly.
//
// The desktop entries are the X11 backend's reader; it is window-system free and belongs
// in platform/common once the X11 backend's move onto the typed seam has landed.
class KWinApplications {
 public:
  RunningApplication applicationOf(const KWinWindowRecord& window);

 private:
  // The id of the entry whose StartupWMClass is `lowerClass`, in lower case; empty when none.
  QString entryIdOfClass(const QString& lowerClass);

  x11::DesktopEntries entries_;
  QHash<QString, QString> classes_;  // lower-case StartupWMClass -> desktop-file id
  QElapsedTimer classesRead_;
};

}  // namespace platform::kwin
