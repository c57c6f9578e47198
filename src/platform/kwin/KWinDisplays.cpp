/*
 * Presents the bridge's outputs as numbered displays and passes on its notices of change. Nothing
 * is stored here: each call reads the bridge's current list, so an id is good until that list
 * changes.
 */
#include "platform/kwin/KWinDisplays.h"

#include <cmath>

#include "platform/kwin/KWinBridge.h"

namespace platform::kwin {

KWinDisplays::KWinDisplays(KWinBridge& bridge) : bridge_(bridge) {
  connect(&bridge_, &KWinBridge::outputsChanged, this, [this] { notifyChanged(); });
  connect(&bridge_, &KWinBridge::restarted, this, [this] { notifyChanged(); });
}

// No value means that the script has not reported yet, unlike an empty list, which means that
// there are no outputs.
std::optional<std::vector<DisplayRecord>> KWinDisplays::displayRecords() {
  if (!bridge_.isReady()) return std::nullopt;
  std::vector<DisplayRecord> records;
  DisplayId id = 1;
  for (const KWinOutputRecord& output : bridge_.outputs()) {
    DisplayRecord r;
    r.id = id++;
    r.bounds = output.geometry;
    r.usableArea = output.usable;
    // Geometry is in logical units: 1536 wide at scale 1.25 gives 1920 pixels.
    r.pixelsWide = static_cast<std::size_t>(std::lround(output.geometry.width() * output.scale));
    r.pixelsHigh = static_cast<std::size_t>(std::lround(output.geometry.height() * output.scale));
    r.main = records.empty();
    r.unit = r.id - 1;
    records.push_back(r);
  }
  return records;
}

// The space a panel takes at the top: geometry from y 0 and usable area from y 30 give 30, a panel
// at the bottom gives 0. An unknown id or usable area gives 0.
double KWinDisplays::menuBarHeight(DisplayId display) {
  const std::vector<KWinOutputRecord>& outputs = bridge_.outputs();
  if (display == 0 || display > outputs.size()) return 0;
  const KWinOutputRecord& o = outputs[display - 1];
  if (o.usable.width() <= 0 || o.usable.height() <= 0) return 0;
  return std::max(0.0, o.usable.y() - o.geometry.y());
}

}  // namespace platform::kwin
