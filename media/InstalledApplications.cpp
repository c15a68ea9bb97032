#include "media/InstalledApplications.h"

#include "platform/Applications.h"
#include "platform/Diagnostics.h"
#include "platform/PeerApplications.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int iconExtent = 256;

QIcon iconForEntry(const pelmora::DesktopApplication &entry)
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

InstalledApplications::InstalledApplications(pelmora::Applications &applications) : m_applications(applications) {}

InstalledApplications::~InstalledApplications()
{
    if (!m_watchers.empty())
        m_applications.setChangedCallback({});
}

// The installed application with that id. Ids come from outside (players, adapters): only a
// plain one is looked up, and always as given with ".desktop" added, never as a path.
std::optional<pelmora::DesktopApplication> InstalledApplications::installedApplication(const QString &id)
{
    if (!pelmora::peers::isPlainDesktopEntryId(id))
        return std::nullopt;
    return applications().application(id + QStringLiteral(".desktop"));
}

void InstalledApplications::applicationsChanged()
{
    // The new application's icon came with it: the toolkit reads the icon themes again.
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths());
    std::erase_if(m_watchers, [](const Watcher &w) { return !w.context; });
    const std::vector<Watcher> now = m_watchers; // a callback may add another
    for (const Watcher &w : now)
        if (w.context)
            w.changed();
}

void InstalledApplications::watchInstalledApplications(QObject *context, std::function<void()> changed)
{
    if (m_watchers.empty())
        applications().setChangedCallback([this] { applicationsChanged(); });
    m_watchers.push_back({context, std::move(changed)});
}

QIcon genericAppIcon()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    return icon.isNull() ? drawnGenericIcon() : icon;
}

std::optional<QImage> InstalledApplications::appIconImage(const QString &desktopEntryId)
{
    const std::optional<pelmora::DesktopApplication> entry = installedApplication(desktopEntryId);
    if (!entry)
        return std::nullopt;
    // An installed application without a usable icon still gets a picture: the generic one.
    QIcon icon = iconForEntry(*entry);
    if (icon.isNull())
        icon = genericAppIcon();
    return renderSquare(icon);
}

QIcon InstalledApplications::appIcon(const QString &desktopEntryId)
{
    if (const std::optional<pelmora::DesktopApplication> entry = installedApplication(desktopEntryId)) {
        if (QIcon icon = iconForEntry(*entry); !icon.isNull())
            return icon;
    }
    return genericAppIcon();
}

bool InstalledApplications::launchApplication(const QString &desktopEntryId)
{
    return startApplication(desktopEntryId) == ApplicationLaunch::started;
}

ApplicationLaunch InstalledApplications::startApplication(const QString &desktopEntryId)
{
    if (!installedApplication(desktopEntryId))
        return ApplicationLaunch::notInstalled;
    const std::expected<void, QString> launched = applications().launch(desktopEntryId + QStringLiteral(".desktop"), {});
    if (!launched) {
        pelmora::diag::failure(QStringLiteral("Cannot open %1: %2").arg(desktopEntryId, launched.error()));
        return ApplicationLaunch::failed;
    }
    return ApplicationLaunch::started;
}
