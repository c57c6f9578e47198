#pragma once

#include <QLoggingCategory>

// The logging categories, one per module ("paneward.<module>"). They are switched with
// Qt's logging rules, for instance QT_LOGGING_RULES="paneward.store.debug=false" or
// "paneward.*.info=false"; a line of a disabled level never reaches the system log.
namespace logcat {

const QLoggingCategory& store();          // the window state store and its file
const QLoggingCategory& hotKeys();        // the hot-key registry and key events
const QLoggingCategory& accessibility();  // other applications' windows
const QLoggingCategory& system();         // support folders, workspace, sounds
const QLoggingCategory& usage();          // usage events
const QLoggingCategory& app();            // the application and its command line
const QLoggingCategory& ui();             // the tray menu, popovers and settings
const QLoggingCategory& x11();            // the X11 backend
const QLoggingCategory& kwin();           // the KWin backend and its script

}  // namespace logcat
