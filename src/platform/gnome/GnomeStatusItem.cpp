/*
 * Gets the icon's place from the extension; a hidden item, a failed call or a malformed rectangle
 * gives none.
 */
#include "platform/gnome/GnomeStatusItem.h"

#include "platform/gnome/GnomeShellAgent.h"
#include "platform/gnome/GnomeWindows.h"

namespace platform::gnome {

std::optional<Rect> GnomeStatusItem::geometry() {
  if (!isVisible()) return std::nullopt;
  const auto rect = agent_.callJson(QStringLiteral("GetStatusIcon"));
  if (!rect) return std::nullopt;
  return GnomeWindows::rectOf(*rect);
}

}  // namespace platform::gnome
