#include "core/Symbols.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QIconEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <functional>
#include <optional>

namespace {

const QJsonObject &themeNames()
{
    static const QJsonObject names = [] {
        QFile file(QStringLiteral(":/pelmora/symbols/symbols.json"));
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return names;
}

QString ownSymbolPath(const QString &symbol, QLatin1String suffix = {})
{
    return QStringLiteral(":/pelmora/symbols/%1%2.svg").arg(symbol, suffix);
}

} // namespace

QIcon symbolIcon(const QString &symbol)
{
    // Our own drawing first: the views turn and size symbols as ours are drawn (the pin
    // upright), which a theme's icon of the same meaning need not be.
    const QString ownPath = ownSymbolPath(symbol);
    if (QFile::exists(ownPath))
        return QIcon(ownPath);
    const QString themeName = themeNames().value(symbol).toString();
    return themeName.isEmpty() ? QIcon() : QIcon::fromTheme(themeName);
}

QIcon symbolIcon(const QString &symbol, const QColor &color)
{
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(symbolImage(symbol, side, color)));
    return icon;
}

bool hasSymbol(const QString &symbol)
{
    return themeNames().contains(symbol) || QFile::exists(ownSymbolPath(symbol));
}

namespace {

QIcon makePanelSymbolIcon(const QString &symbol, const QString &ownPath)
{
    // A panel recolours the theme's symbolic icon to suit itself: that one first.
    const QIcon own(ownPath);
    const QString themeName = themeNames().value(symbol).toString();
    if (themeName.isEmpty())
        return own;
    return QIcon::fromTheme(themeName, own);
}

// An icon looked up and loaded when it is first drawn or measured: a tray icon made on a
// desktop without a tray is never drawn, and then no drawing, icon theme or SVG code is
// brought into memory for it.
class LazyIconEngine final : public QIconEngine {
public:
    explicit LazyIconEngine(std::function<QIcon()> make) : m_make(std::move(make)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    // Only symbols that have a drawing are made this way.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("pelmora-lazy"); }
    QIconEngine *clone() const override { return new LazyIconEngine(*this); }

private:
    const QIcon &icon()
    {
        if (!m_icon)
            m_icon = m_make();
        return *m_icon;
    }

    std::function<QIcon()> m_make;
    std::optional<QIcon> m_icon;
};

} // namespace

QIcon panelSymbolIcon(const QString &symbol)
{
    const QString ownPath = ownSymbolPath(symbol, QLatin1String("-symbolic"));
    if (!QFile::exists(ownPath))
        return symbolIcon(symbol);
    return QIcon(new LazyIconEngine([symbol, ownPath] { return makePanelSymbolIcon(symbol, ownPath); }));
}

namespace {

QImage renderSymbolImage(const QString &symbol, int side, const QColor &color)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    symbolIcon(symbol).paint(&p, QRect(0, 0, side, side));
    // Keep the symbol's coverage, replace its colours.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    p.end();
    return image;
}

struct SymbolImageKey {
    QString symbol;
    int side;
    QRgb color;
    qreal devicePixelRatio;
    bool operator==(const SymbolImageKey &) const = default;
};

size_t qHash(const SymbolImageKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.symbol, key.side, key.color, key.devicePixelRatio);
}

} // namespace

QImage symbolImage(const QString &symbol, int pixelSize, const QColor &color, qreal devicePixelRatio)
{
    // Views draw the same few symbols at the same sizes on every frame: each is drawn from
    // its SVG once and shared from then on.
    static QMutex mutex;
    static QHash<SymbolImageKey, QImage> cache;
    const int side = qMax(1, qRound(pixelSize * devicePixelRatio));
    const SymbolImageKey key{symbol, side, color.rgba(), devicePixelRatio};
    {
        const QMutexLocker lock(&mutex);
        if (const auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
    }
    QImage image = renderSymbolImage(symbol, side, color);
    image.setDevicePixelRatio(devicePixelRatio);
    const QMutexLocker lock(&mutex);
    // A bound for a program that would draw ever new colours or sizes: start over.
    if (cache.size() >= 512)
        cache.clear();
    return *cache.insert(key, image);
}
