// An icon engine on QSvgRenderer, so that our SVG pictures stay sharp at any scale and do
// not depend on an image plugin being installed.
#include "ui/SvgIcon.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

namespace ui {
namespace {

// Each pixmap request renders the SVG again at exactly the asked size, unless a pixmap of the same
// path, size and mode is already in QPixmapCache. The icon state plays no part in the picture or
// the key.
class SvgIconEngine : public QIconEngine {
 public:
  explicit SvgIconEngine(QString path) : path_(std::move(path)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // A 16x16 rect on a device of ratio 2 asks for a 32x32 pixmap, and the pixmap is tagged with
    // ratio 2 so that drawPixmap fits it back into the 16x16 logical rect. Without a device, the
    // ratio is 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap pm = pixmap(rect.size() * ratio, mode, state);
    pm.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect, pm);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    // An empty size gives a null pixmap, so nothing is cached or rendered at zero size.
    if (size.isEmpty()) return {};
    // The key holds the path, the pixel size and the mode, so a disabled 24x24 picture is cached
    // apart from the normal one.
    const QString key = QStringLiteral("cs-svg:%1:%2x%3:%4")
                            .arg(path_)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(static_cast<int>(mode));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    {
      // The painter lives in this inner scope so that it ends before the pixmap is restyled or
      // cached.
      QSvgRenderer renderer(path_);
      QPainter painter(&pm);
      renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    // Modes other than Normal take the style's look, derived from the normal rendering. The cache
    // then stores the restyled result.
    if (mode != QIcon::Normal && QApplication::style()) {
      QStyleOption option;
      option.palette = QApplication::palette();
      pm = QApplication::style()->generatedIconPixmap(mode, pm, &option);
    }
    QPixmapCache::insert(key, pm);
    return pm;
  }

  // A vector picture fits any size, so the asked size is returned as it is.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  QIconEngine* clone() const override { return new SvgIconEngine(path_); }
  QString key() const override { return QStringLiteral("CsSvgIconEngine"); }
  bool isNull() override { return false; }

 private:
  QString path_;
};

}  // namespace

QIcon SvgIcon(const QString& path) {
  // A path that does not exist gives a null icon, because the engine itself never reports null.
  if (!QFile::exists(path)) return {};
  return QIcon(new SvgIconEngine(path));
}

}  // namespace ui
