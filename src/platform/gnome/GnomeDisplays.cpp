/*
 * Turns the shell agent's monitor list into display records and keeps it in records_ until the
 * monitors change or the agent comes or goes. While no valid list can be had, the toolkit's
 * screens stand in; they are not stored, so the next query asks the agent again. Both sources
 * number displays from 1 in list order, so an id holds only for the current list.
 */
#include "platform/gnome/GnomeDisplays.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QScreen>
#include <cmath>

#include "platform/gnome/GnomeShellAgent.h"
#include "platform/gnome/GnomeWindows.h"

namespace platform::gnome {

GnomeDisplays::GnomeDisplays(GnomeShellAgent& agent) : agent_(agent) {
  connect(&agent_, &GnomeShellAgent::monitorsChanged, this, &GnomeDisplays::refresh);
  connect(&agent_, &GnomeShellAgent::appeared, this, &GnomeDisplays::refresh);
  connect(&agent_, &GnomeShellAgent::vanished, this, &GnomeDisplays::refresh);
}

std::optional<std::vector<DisplayRecord>> GnomeDisplays::recordsOf(const QJsonValue& monitors) {
  if (!monitors.isArray()) return std::nullopt;
  std::vector<DisplayRecord> records;
  const QJsonArray list = monitors.toArray();
  // More monitors than the list queries take are not a real desktop.
  if (list.size() > static_cast<qsizetype>(DisplayService::kMaxDisplays)) return std::nullopt;
  for (const QJsonValue& value : list) {
    const QJsonObject m = value.toObject();
    const auto bounds = GnomeWindows::rectOf(m);
    // One monitor without a positive size rejects the whole list: leaving out just that one would
    // shift the ids of those after it.
    if (!bounds || bounds->width() <= 0 || bounds->height() <= 0) return std::nullopt;
    DisplayRecord record;
    record.id = static_cast<DisplayId>(records.size() + 1);
    record.bounds = *bounds;
    if (const auto work = GnomeWindows::rectOf(m.value(QStringLiteral("work"))))
      record.usableArea = *work;
    // A missing scale counts as 1, and others are held between 1 and 8. A monitor 1280 wide at
    // scale 1.5 gets 1920 pixels.
    const double scale = std::clamp(m.value(QStringLiteral("scale")).toDouble(1), 1.0, 8.0);
    record.pixelsWide = static_cast<std::size_t>(std::lround(bounds->width() * scale));
    record.pixelsHigh = static_cast<std::size_t>(std::lround(bounds->height() * scale));
    record.main = m.value(QStringLiteral("primary")).toBool();
    record.unit = static_cast<std::uint32_t>(records.size());
    records.push_back(record);
  }
  return records;
}

std::vector<DisplayRecord> GnomeDisplays::fromScreens() {
  std::vector<DisplayRecord> records;
  // Without a GUI application there are no screens to ask, and the list stays empty.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return records;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect g = screen->geometry();
    DisplayRecord record;
    record.id = static_cast<DisplayId>(records.size() + 1);
    record.bounds = Rect(g.x(), g.y(), g.width(), g.height());
    record.pixelsWide =
        static_cast<std::size_t>(std::lround(g.width() * screen->devicePixelRatio()));
    record.pixelsHigh =
        static_cast<std::size_t>(std::lround(g.height() * screen->devicePixelRatio()));
    record.main = screen == primary;
    record.unit = static_cast<std::uint32_t>(records.size());
    records.push_back(record);
  }
  return records;
}

std::optional<std::vector<DisplayRecord>> GnomeDisplays::displayRecords() {
  if (!records_) {
    const auto monitors = agent_.callJson(QStringLiteral("GetMonitors"));
    records_ = monitors ? recordsOf(*monitors) : std::nullopt;
    if (!records_) {
      // Not kept: the agent's list replaces it as soon as the agent answers.
      return fromScreens();
    }
  }
  return records_;
}

// The gap between the top of the monitor and the top of its usable area: bounds at y 0 with an
// area from y 32 give 32. An unknown display or an empty area gives 0.
double GnomeDisplays::menuBarHeight(DisplayId display) {
  const auto records = displayRecords();
  if (!records) return 0;
  for (const DisplayRecord& r : *records) {
    if (r.id == display && !r.usableArea.isEmpty())
      return std::max(0.0, r.usableArea.y() - r.bounds.y());
  }
  return 0;
}

void GnomeDisplays::refresh() {
  // The reset must come before the query, which would otherwise return the stored list. If nothing
  // was stored, before is empty and differs from any result, so subscribers are told even when the
  // screens are the same.
  const auto before = records_;
  records_.reset();
  if (displayRecords() != before) notifyChanged();
}

}  // namespace platform::gnome
