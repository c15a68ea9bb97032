/*
 * Derives a screen's key by hashing its monitor identity and connector, and keeps a table from key
 * to screen snapshot. The constructor fills the table, and each screensChanged replaces it whole.
 * Lookups return copies as of the last rebuild.
 */
#include "platform/ScreenUUIDCache.h"

#include <QUuid>

namespace pelmora {

namespace {

// The namespace of all screen UUIDs of this program.
const QUuid kScreenNamespace(QStringLiteral("a378a818-9b1b-4418-83ee-dfe11564634b"));

} // namespace

std::optional<QString> displayUUID(const ScreenInfo &screen)
{
    QByteArray identity;
    if (!screen.edid.isEmpty()) {
        identity = "edid:" + screen.edid.toHex();
    } else if (!screen.manufacturer.isEmpty() || !screen.model.isEmpty() || !screen.serialNumber.isEmpty()) {
        // The separators keep "AB", "C" apart from "A", "BC".
        identity = "monitor:" + screen.manufacturer.toUtf8() + '\x1f' + screen.model.toUtf8() + '\x1f'
                   + screen.serialNumber.toUtf8();
    }
    // A connector alone is enough: the hashed name is then "\nconnector:DP-1", for example.
    if (identity.isEmpty() && screen.connector.isEmpty())
        return std::nullopt;
    // This text and the namespace are the hash's input, so changing a prefix changes the UUIDs.
    const QByteArray name = identity + "\nconnector:" + screen.connector.toUtf8();
    return QUuid::createUuidV5(kScreenNamespace, name).toString(QUuid::WithoutBraces).toUpper();
}

ScreenUUIDCache::ScreenUUIDCache(ScreenProvider *provider, QObject *parent)
    : QObject(parent), m_provider(provider)
{
    // Reads the provider at once, so it must not be null.
    rebuild();
    connect(provider, &ScreenProvider::screensChanged, this, &ScreenUUIDCache::rebuild);
}

std::optional<ScreenInfo> ScreenUUIDCache::screen(const QString &uuid) const
{
    const auto it = m_cache.constFind(uuid);
    if (it == m_cache.constEnd())
        return std::nullopt;
    return it.value();
}

void ScreenUUIDCache::rebuild()
{
    QHash<QString, ScreenInfo> cache;
    for (const ScreenInfo &screen : m_provider->screens())
        if (auto uuid = displayUUID(screen))
            cache.insert(*uuid, screen); // a later screen with the same UUID wins
    m_cache = std::move(cache);
}

} // namespace pelmora
