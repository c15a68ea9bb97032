#include "shell/DragDetectors.h"

#include "core/PreferenceKeys.h"
#include "island/DragDetector.h"
#include "platform/PreferenceStore.h"
#include "platform/ScreenUUIDCache.h"

#include <utility>

DragDetectors::DragDetectors(pelmora::PreferenceStore *preferences, pelmora::DragMonitor *drags, QObject *parent)
    : QObject(parent), m_preferences(preferences), m_drags(drags)
{
}

DragDetectors::~DragDetectors()
{
    removeAll();
}

void DragDetectors::removeAll()
{
    for (DragDetector *d : std::as_const(m_detectors)) {
        d->stopMonitoring();
        delete d;
    }
    m_detectors.clear();
}

void DragDetectors::setUp(const QList<pelmora::ScreenInfo> &screens)
{
    // The new detectors start before the old ones stop, so that a layout change leaves
    // the shared monitor running; with none left (detection turned off), it stops.
    QHash<QString, DragDetector *> old = std::exchange(m_detectors, {});
    if (m_preferences->value(PreferenceKeys::expandedDragDetection) && m_drags)
        for (const auto &screen : screens)
            setUpDetector(screen);
    for (DragDetector *d : std::as_const(old)) {
        d->stopMonitoring();
        delete d;
    }
}

void DragDetectors::setUpDetector(const pelmora::ScreenInfo &screen)
{
    const auto uuid = displayUUID(screen);
    if (!uuid)
        return;
    const QRect region = DragDetector::dragRegion(screen.geometry,
                                                  qRound(m_preferences->value(PreferenceKeys::openNotchWidth)),
                                                  qRound(m_preferences->value(PreferenceKeys::openNotchHeight)));
    auto *detector = new DragDetector(region, m_drags, this);
    const QString screenUUID = *uuid;
    // The detector is ours: `this` outlives it, and a queued call dies with `this`.
    detector->onDragEntersNotchRegion = [this, screenUUID] {
        QMetaObject::invokeMethod(
            this, [this, screenUUID] { emit dragReachedNotch(screenUUID); }, Qt::QueuedConnection);
    };
    m_detectors.insert(screenUUID, detector);
    detector->startMonitoring();
}
