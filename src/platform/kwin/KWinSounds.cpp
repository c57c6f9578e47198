/*
 * Passes the alert straight to Qt's own application-wide beep.
 */
#include "platform/kwin/KWinSounds.h"

#include <QApplication>

namespace platform::kwin {

void KWinSounds::beep() { QApplication::beep(); }

}  // namespace platform::kwin
