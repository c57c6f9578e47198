#pragma once

#include <QObject>

#include "platform/DisplayService.h"

namespace platform::kwin {

class KWinBridge;

// The compositor's outputs as the script reports them, with the areas its panels leave to
// windows. Identifiers are the outputs' places in the compositor's list, from 1.
class KWinDisplays : public QObject, public DisplayService {
  Q_OBJECT

 public:
  explicit KWinDisplays(KWinBridge& bridge);

  std::optional<std::vector<DisplayRecord>> displayRecords() override;
  double menuBarHeight(DisplayId display) override;

 private:
  KWinBridge& bridge_;
};

}  // namespace platform::kwin
