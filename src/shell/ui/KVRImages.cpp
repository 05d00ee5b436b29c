/*
 * Resolves the views' image names to compiled-in SVG resources and renders them in three forms:
 * pixmaps cached per name, size and ratio; icons that re-render on each request; and each image's
 * default size, memoised per name. Every lookup goes through baseName, which strips a trailing
 * .png so both spellings reach one file. It also goes through resourcePath, whose first call
 * registers the four resource bundles.
 */
#include "shell/ui/KVRImages.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

static void initShellImages() {
    Q_INIT_RESOURCE(shell_images);
    Q_INIT_RESOURCE(audio_images);
    Q_INIT_RESOURCE(board_images);
    Q_INIT_RESOURCE(web_images);
}

namespace {
QString resourcePath(const QString& base) {
    // The comma expression runs initShellImages once, on the first path built, before any QFile or
    // QSvgRenderer opens a resource.
    static const bool registered = (initShellImages(), true);
    (void)registered;
    return QStringLiteral(":/images/%1.svg").arg(base);
}

// Renders the SVG for each size and ratio instead of scaling one bitmap.
class KVRSvgIconEngine : public QIconEngine {
public:
    explicit KVRSvgIconEngine(QString name) : name_(std::move(name)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // A renderer is made on each paint, so the engine holds only the name; an invalid SVG
        // paints nothing.
        QSvgRenderer renderer(resourcePath(name_));
        if (!renderer.isValid()) return;
        painter->save();
        // A disabled button shows its image faded.
        if (mode == QIcon::Disabled) painter->setOpacity(0.35);
        renderer.render(painter, QRectF(rect));
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // Backing pixels are the logical size times the scale; e.g. 16x16 at 2.0 gives 32x32,
        // marked with ratio 2 so it draws at 16x16.
        QPixmap pm(size * scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), pm.size()), mode, state);
        p.end();
        pm.setDevicePixelRatio(scale);
        return pm;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new KVRSvgIconEngine(name_); }
    QString key() const override { return QStringLiteral("KVRSvgIconEngine"); }

private:
    QString name_;
};
}  // namespace

QString KVRImages::baseName(const QString& name) {
    QString base = name.trimmed();
    // The match ignores case: "mic.PNG" becomes "mic"; any other ending is kept.
    if (base.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) base.chop(4);
    return base;
}

bool KVRImages::exists(const QString& name) {
    const QString base = baseName(name);
    return !base.isEmpty() && QFile::exists(resourcePath(base));
}

QPixmap KVRImages::pixmap(const QString& name, QSize logical, qreal devicePixelRatio) {
    if (!exists(name) || logical.isEmpty()) return {};
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Bars repaint often: each image is rendered once per size and ratio.
    const QString key =
        QStringLiteral("kvr:%1:%2x%3@%4").arg(baseName(name)).arg(logical.width()).arg(logical.height()).arg(ratio);
    QPixmap cached;
    // The key includes the logical size and the ratio, so 24x24 at 1.0 and at 2.0 are cached
    // apart; an evicted entry is simply rendered again.
    if (QPixmapCache::find(key, &cached)) return cached;
    QSvgRenderer renderer(resourcePath(baseName(name)));
    if (!renderer.isValid()) return {};
    // qRound keeps fractional ratios close: 24 logical pixels at 1.25 give 30.
    QPixmap pm(QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pm.size())));
    p.end();
    pm.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pm);
    return pm;
}

QIcon KVRImages::icon(const QString& name) {
    if (!exists(name)) return {};
    return QIcon(new KVRSvgIconEngine(baseName(name)));
}

QSize KVRImages::naturalSize(const QString& name) {
    // Views are made and painted on the main thread only.
    static QHash<QString, QSize> sizes;
    const QString base = baseName(name);
    // Unknown names are cached too, as an empty size, so a missing image is looked up only once.
    if (auto it = sizes.constFind(base); it != sizes.constEnd()) return *it;
    QSize size;
    if (exists(base)) {
        QSvgRenderer renderer(resourcePath(base));
        if (renderer.isValid()) size = renderer.defaultSize();
    }
    sizes.insert(base, size);
    return size;
}
