#include "system/SymbolicIconEngine.h"

#include <QImage>
#include <QPainter>
#include <QtMath>

namespace {

// The shape's colour and its white halo's opacity, as the drawn tray picture has them.
const QColor kShape(0x20, 0x20, 0x20);
constexpr qreal kHaloOpacity = 200.0 / 255.0;
// A disabled icon is drawn faded.
constexpr qreal kDisabledOpacity = 0.5;

// The image's shape (its alpha) filled with one colour.
QImage tinted(const QImage& shape, const QColor& colour) {
  QImage out = shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&out);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(out.rect(), colour);
  return out;
}

}  // namespace

SymbolicIconEngine::SymbolicIconEngine(const QString& name, QIcon fallback)
    : SymbolicIconEngine(QIcon::hasThemeIcon(name) ? name : QString(),
                         QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : QIcon(),
                         std::move(fallback)) {}

SymbolicIconEngine::SymbolicIconEngine(QString name, QIcon themed, QIcon fallback)
    : name_(std::move(name)), themed_(std::move(themed)), fallback_(std::move(fallback)) {}

QPixmap SymbolicIconEngine::haloed(const QSize& pixels, qreal scale, QIcon::Mode mode) const {
  if (pixels.isEmpty()) return {};
  if (themed_.isNull()) {
    const QSize points(qRound(pixels.width() / scale), qRound(pixels.height() / scale));
    return fallback_.pixmap(points, scale, mode);
  }
  // The halo is one pixel wide per 16 pixels of icon: the margin a symbolic icon leaves
  // around its shape on its grid of 16.
  const int width = qMax(1, qRound(pixels.width() / 16.0));
  QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
  shape.fill(Qt::transparent);
  {
    // A theme whose nearest size is smaller is scaled up, centred.
    QPainter painter(&shape);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap drawn = themed_.pixmap(pixels, 1.0);
    const QSize fitted = drawn.size().scaled(pixels, Qt::KeepAspectRatio);
    painter.drawPixmap(QRect(QPoint((pixels.width() - fitted.width()) / 2,
                                    (pixels.height() - fitted.height()) / 2),
                             fitted),
                       drawn);
  }
  // The shape in white, moved by up to `width` pixels each way, then laid down at the halo's
  // opacity once, so that overlaps do not add up.
  QImage halo(pixels, QImage::Format_ARGB32_Premultiplied);
  halo.fill(Qt::transparent);
  {
    QPainter painter(&halo);
    const QImage white = tinted(shape, Qt::white);
    for (int dy = -width; dy <= width; ++dy)
      for (int dx = -width; dx <= width; ++dx) painter.drawImage(dx, dy, white);
  }
  QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  const qreal opacity = mode == QIcon::Disabled ? kDisabledOpacity : 1.0;
  painter.setOpacity(opacity * kHaloOpacity);
  painter.drawImage(0, 0, halo);
  painter.setOpacity(opacity);
  painter.drawImage(0, 0, tinted(shape, kShape));
  painter.end();
  QPixmap pixmap = QPixmap::fromImage(out);
  pixmap.setDevicePixelRatio(scale);
  return pixmap;
}

void SymbolicIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                               QIcon::State) {
  if (!painter) return;
  const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  const QSize pixels(qRound(rect.width() * scale), qRound(rect.height() * scale));
  painter->drawPixmap(rect, haloed(pixels, scale, mode));
}

QSize SymbolicIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) {
  if (themed_.isNull()) return fallback_.actualSize(size, mode, state);
  return size;
}

QPixmap SymbolicIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) {
  return haloed(size, 1.0, mode);
}

QList<QSize> SymbolicIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state) {
  // A symbolic icon is drawn at any size; these are a tray's usual ones.
  if (themed_.isNull()) return fallback_.availableSizes(mode, state);
  return {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
}

QString SymbolicIconEngine::iconName() { return name_; }

QString SymbolicIconEngine::key() const { return QStringLiteral("SymbolicIconEngine"); }

QIconEngine* SymbolicIconEngine::clone() const {
  return new SymbolicIconEngine(name_, themed_, fallback_);
}

bool SymbolicIconEngine::isNull() { return themed_.isNull() && fallback_.isNull(); }

void SymbolicIconEngine::virtual_hook(int id, void* data) {
  // The toolkit asks for a pixmap at a device pixel ratio through this hook, with the size
  // already in device pixels.
  if (id == QIconEngine::ScaledPixmapHook && data) {
    auto* arg = static_cast<QIconEngine::ScaledPixmapArgument*>(data);
    arg->pixmap = haloed(arg->size, arg->scale > 0 ? arg->scale : 1.0, arg->mode);
    return;
  }
  QIconEngine::virtual_hook(id, data);
}
