#include "core/Symbols.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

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

} // namespace

QIcon symbolIcon(const QString &name)
{
    const QString ownPath = QStringLiteral(":/pelmora/symbols/%1.svg").arg(name);
    const QIcon own = QFile::exists(ownPath) ? QIcon(ownPath) : QIcon();
    const QString themeName = themeNames().value(name).toString();
    if (themeName.isEmpty())
        return own;
    return QIcon::fromTheme(themeName, own);
}

bool hasSymbol(const QString &name)
{
    return themeNames().contains(name) || QFile::exists(QStringLiteral(":/pelmora/symbols/%1.svg").arg(name));
}

QIcon panelSymbolIcon(const QString &name)
{
    const QString ownPath = QStringLiteral(":/pelmora/symbols/%1-symbolic.svg").arg(name);
    if (!QFile::exists(ownPath))
        return symbolIcon(name);
    const QIcon own(ownPath);
    const QString themeName = themeNames().value(name).toString();
    if (themeName.isEmpty())
        return own;
    return QIcon::fromTheme(themeName, own);
}

QImage symbolImage(const QString &name, int pixelSize, const QColor &color, qreal devicePixelRatio)
{
    const int side = qMax(1, qRound(pixelSize * devicePixelRatio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    symbolIcon(name).paint(&p, QRect(0, 0, side, side));
    // Keep the symbol's coverage, replace its colours.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    p.end();
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}
