/*
 * Builds a fresh ScreenInfo from the toolkit's live QScreen objects on each query and turns their
 * various signals into the single screensChanged(). Both queries go through describe(), which gets
 * the EDID from edidOf() by connector name; those bytes are the only thing kept between calls. The
 * constructor and the screenAdded handler both use watch(), so screens present at start and
 * screens plugged in later report alike.
 */
#include "platform/linux/QtScreenProvider.h"

#include "platform/linux/RandrEdid.h"

#include <QGuiApplication>
#include <QScreen>

namespace pelmora {

QtScreenProvider::QtScreenProvider(QObject *parent) : ScreenProvider(parent)
{
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watch(screen);
        emit screensChanged();
    });
    // A removed screen needs no unwatching: Qt drops its connections when the QScreen is
    // destroyed.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenProvider::screensChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &ScreenProvider::screensChanged);
}

void QtScreenProvider::watch(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ScreenProvider::screensChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenProvider::screensChanged);
}

ScreenInfo QtScreenProvider::describe(QScreen *screen) const
{
    ScreenInfo info;
    info.connector = screen->name();
    info.geometry = screen->geometry();
    info.availableGeometry = screen->availableGeometry();
    info.manufacturer = screen->manufacturer();
    info.model = screen->model();
    info.serialNumber = screen->serialNumber();
    info.edid = edidOf(info.connector);
    info.qscreen = screen;
    return info;
}

QByteArray QtScreenProvider::edidOf(const QString &connector) const
{
    const auto known = m_edidsThisTurn.constFind(connector);
    if (known != m_edidsThisTurn.cend())
        return *known;
    // Only the read that finds the cache empty queues the clear: three outputs first asked in one
    // turn cost three reads but one clear.
    if (m_edidsThisTurn.isEmpty()) {
        // Forgotten on the next turn, when the toolkit may have heard of a new monitor.
        auto *self = const_cast<QtScreenProvider *>(this);
        QMetaObject::invokeMethod(self, [self] { self->m_edidsThisTurn.clear(); }, Qt::QueuedConnection);
    }
    const QByteArray edid = randrEdid(connector);
    // An empty EDID is stored too, so an output without one is not asked again this turn.
    m_edidsThisTurn.insert(connector, edid);
    return edid;
}

QList<ScreenInfo> QtScreenProvider::screens() const
{
    QList<ScreenInfo> list;
    for (QScreen *screen : QGuiApplication::screens())
        list.append(describe(screen));
    return list;
}

std::optional<ScreenInfo> QtScreenProvider::mainScreen() const
{
    if (QScreen *primary = QGuiApplication::primaryScreen())
        return describe(primary);
    return std::nullopt;
}

} // namespace pelmora
