#include "core/Symbols.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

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
