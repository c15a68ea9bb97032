#pragma once


#include "platform/ScreenProvider.h"

#include <QHash>
#include <QObject>

#include <optional>

namespace pelmora {

// A screen is named everywhere by its display UUID string, never by a screen object.
//
// The UUID is a version-5 UUID, written upper case in groups of 8-4-4-4-12, derived from
// what identifies the monitor (its EDID, or else its manufacturer, model and serial
// number) together with the connector it is on: the same at every launch, and different
// for two identical monitors on two connectors. A screen that offers nothing to derive
// it from has no UUID.
std::optional<QString> displayUUID(const ScreenInfo &screen);

// The attached screens by UUID, rebuilt whenever the screens change. A lookup only reads
// the cache; lower-case or otherwise different strings do not match.
class ScreenUUIDCache : public QObject {
    Q_OBJECT
public:
    explicit ScreenUUIDCache(ScreenProvider *provider, QObject *parent = nullptr);

    std::optional<ScreenInfo> screen(const QString &uuid) const;
    ScreenProvider *provider() const { return m_provider; }

    void rebuild();

private:
    ScreenProvider *m_provider;
    QHash<QString, ScreenInfo> m_cache;
};

} // namespace pelmora
