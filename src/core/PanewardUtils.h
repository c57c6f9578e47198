#pragma once

#include <QString>

#include "system/Image.h"

// The pictures of the status menu that join an application's icon and a thumbnail, and the
// store of application images: one PNG file per application, named with its bundle
// identifier, in the folder "AppImages" of the support folder "Paneward".
class PanewardUtils {
 public:
  // The icon at the bottom-left corner in a 16 × 16-point square, a 4-point gap, then the
  // image: (image width + 20) × image height points, transparent above the icon. The image
  // itself when either has a zero width (or is none). Drawn from both whenever it is shown.
  static Image compositeImageWithAppIconImage(const Image& image, const Image& appIconImage);
  // The same with the icon stored for the application; none when none is stored.
  static Image compositeImageWithAppImage(const Image& image, const QString& bundleId);
  // Stores the image for the application unless one is stored already: a stored image is
  // never replaced. The file is written whole or not at all; failures are not reported.
  static void saveAppImage(const Image& image, const QString& bundleId);
  // The image stored for the application; none when there is no file or it holds no image.
  static Image appImageForBundleId(const QString& bundleId);
};
