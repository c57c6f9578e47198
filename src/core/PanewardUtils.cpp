#include "core/PanewardUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>
#include <optional>

#include "system/ImageUtils.h"
#include "system/SafeFileName.h"
#include "system/SupportDirectory.h"

namespace {

constexpr double kIconSide = 16;
// The icon's column: the icon and the gap after it.
constexpr double kIconColumn = 20;

// The store's folder (not made here); none when the support folder cannot be had.
std::optional<QString> appImagesDirectory() {
  const std::optional<QString> support =
      SupportDirectory::applicationSupportDirectoryURLWithDirName(QStringLiteral("Paneward"));
  if (!support) return std::nullopt;
  return *support + QStringLiteral("/AppImages");
}

// The identifier is the file name when it is safe as one; one that could leave the folder
// (separators, dot names, control characters, empty) is encoded.
QString appImageFileName(const QString& bundleId) { return SafeFileName::fromIdentifier(bundleId); }

}  // namespace

Image PanewardUtils::compositeImageWithAppIconImage(const Image& image, const Image& appIconImage) {
  if (image.width() == 0 || appIconImage.width() == 0) return image;
  const QSizeF size(image.width() + kIconColumn, image.height());
  return Image::imageWithSize(size, false, [image, appIconImage](QPainter& painter, const QRectF&) {
    image.drawInRect(painter, QRectF(kIconColumn, 0, image.width(), image.height()));
    appIconImage.drawInRect(painter, QRectF(0, 0, kIconSide, kIconSide));
  });
}

Image PanewardUtils::compositeImageWithAppImage(const Image& image, const QString& bundleId) {
  const Image appImage = appImageForBundleId(bundleId);
  if (appImage.isNull()) return {};
  return compositeImageWithAppIconImage(image, appImage);
}

void PanewardUtils::saveAppImage(const Image& image, const QString& bundleId) {
  const std::optional<QString> dir = appImagesDirectory();
  if (!dir) return;
  const QString path = *dir + QLatin1Char('/') + appImageFileName(bundleId);
  if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) return;
  QDir().mkpath(*dir);
  const QByteArray png = ImageUtils::PNGRepresentationWithOptions(image);
  if (png.isEmpty()) return;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  // Flushed before the commit, which does not fail on an error met while flushing its
  // buffer (a full disk would leave a truncated image in place, never to be replaced).
  if (file.write(png) != png.size() || !file.flush()) {
    file.cancelWriting();
    return;
  }
  file.commit();
}

Image PanewardUtils::appImageForBundleId(const QString& bundleId) {
  const std::optional<QString> dir = appImagesDirectory();
  if (!dir) return {};
  QFile file(*dir + QLatin1Char('/') + appImageFileName(bundleId));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return ImageUtils::imageWithData(file.readAll());
}
