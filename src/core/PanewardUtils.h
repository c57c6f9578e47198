#pragma once

#include <QString>

#include "system/Image.h"

// The pictures of the status menu that join an application's icon and a thumbnail.
class PanewardUtils {
 public:
  // The icon at the bottom-left corner in a 16 × 16-point square, a 4-point gap, then the
  // image: (image width + 20) × image height points, transparent above the icon. The image
  // itself when either has a zero width (or is none). Drawn from both whenever it is shown.
  static Image compositeImageWithAppIconImage(const Image& image, const Image& appIconImage);
};
