#include "media/AppIcons.h"

#include "platform/ApplicationIdResolver.h"
#include "platform/PeerApplications.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

// The first entry with that id in the XDG application folders: the user's shadow the system's.
std::optional<QString> desktopEntryFile(const QString &id)
{
    if (!pelmora::peers::isPlainDesktopEntryId(id))
        return std::nullopt;
    for (const QString &dataDir : pelmora::ApplicationIdResolver::xdgDataDirs()) {
        const QString path = dataDir + QStringLiteral("/applications/") + id + QStringLiteral(".desktop");
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

namespace {

constexpr int iconExtent = 256;

struct DesktopEntry {
    QString icon; // the Icon key; empty when the entry has none
};

// Reads the one key needed from the [Desktop Entry] group. Nothing when the file is not a
// usable entry (unreadable, or marked Hidden, which means removed).
std::optional<DesktopEntry> readDesktopEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    DesktopEntry entry;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            if (sawMainGroup)
                break; // the main group comes first, and there is only one
            inMainGroup = line == u"[Desktop Entry]";
            sawMainGroup = inMainGroup;
            continue;
        }
        if (!inMainGroup || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line.first(equals).trimmed();
        const QString value = line.sliced(equals + 1).trimmed();
        if (key == u"Icon")
            entry.icon = value;
        else if (key == u"Hidden" && value == u"true")
            return std::nullopt;
    }
    if (!sawMainGroup)
        return std::nullopt;
    return entry;
}

std::optional<DesktopEntry> findDesktopEntry(const QString &id)
{
    const auto path = desktopEntryFile(id);
    return path ? readDesktopEntry(*path) : std::nullopt;
}

QIcon iconForEntry(const DesktopEntry &entry)
{
    const QString &name = entry.icon;
    if (name.isEmpty())
        return {};
    if (QFileInfo(name).isAbsolute())
        return QFileInfo(name).isFile() ? QIcon(name) : QIcon();
    QIcon icon = QIcon::fromTheme(name);
    // Some entries name their theme icon with its file extension.
    if (icon.isNull())
        for (const char *extension : {".png", ".svg", ".xpm"})
            if (name.endsWith(QLatin1String(extension)))
                icon = QIcon::fromTheme(name.chopped(qsizetype(qstrlen(extension))));
    return icon;
}

// A plain application tile, for desktops whose theme has no generic icon.
QIcon drawnGenericIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x8e, 0x8e, 0x93));
    painter.drawRoundedRect(QRectF(6, 6, 52, 52), 12, 12);
    painter.setBrush(QColor(0xf2, 0xf2, 0xf7));
    painter.drawRoundedRect(QRectF(16, 18, 32, 26), 3, 3);
    painter.setBrush(QColor(0x8e, 0x8e, 0x93));
    painter.drawRect(QRectF(16, 18, 32, 5));
    painter.end();
    return QIcon(pixmap);
}

// The icon fitted into a 256 by 256 square: smaller artwork is scaled up, the aspect kept.
QImage renderSquare(const QIcon &icon)
{
    QImage image(iconExtent, iconExtent, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QPixmap pixmap = icon.pixmap(QSize(iconExtent, iconExtent), 1.0);
    if (pixmap.isNull())
        return image;
    const QSize fitted = pixmap.size().scaled(iconExtent, iconExtent, Qt::KeepAspectRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(QPoint((iconExtent - fitted.width()) / 2, (iconExtent - fitted.height()) / 2), fitted),
                       pixmap);
    return image;
}

} // namespace

QIcon genericAppIcon()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    return icon.isNull() ? drawnGenericIcon() : icon;
}

std::optional<QImage> appIconImage(const QString &desktopEntryId)
{
    const std::optional<DesktopEntry> entry = findDesktopEntry(desktopEntryId);
    if (!entry)
        return std::nullopt;
    // An installed application without a usable icon still gets a picture: the generic one.
    QIcon icon = iconForEntry(*entry);
    if (icon.isNull())
        icon = genericAppIcon();
    return renderSquare(icon);
}

QIcon appIcon(const QString &desktopEntryId)
{
    if (const std::optional<DesktopEntry> entry = findDesktopEntry(desktopEntryId)) {
        if (QIcon icon = iconForEntry(*entry); !icon.isNull())
            return icon;
    }
    return genericAppIcon();
}
