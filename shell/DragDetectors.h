#pragma once

#include "platform/ScreenProvider.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace pelmora {
class DragMonitor;
class PreferenceStore;
} // namespace pelmora
class DragDetector;

// The drag detectors over the islands, one per screen by its UUID: a drag of files, links
// or text that reaches a screen's notch is told on a later turn, so that the island there
// can open on the shelf.
class DragDetectors : public QObject {
    Q_OBJECT
public:
    // `drags` may be null: no drag detection.
    DragDetectors(pelmora::PreferenceStore *preferences, pelmora::DragMonitor *drags, QObject *parent = nullptr);
    ~DragDetectors() override;

    // The monitor the detectors made from now on watch (none: no drag detection).
    void setMonitor(pelmora::DragMonitor *drags) { m_drags = drags; }

    // Replaces the detectors with one over each of `screens` that has a UUID; with expanded
    // drag detection off (or no monitor) there are none.
    void setUp(const QList<pelmora::ScreenInfo> &screens);
    void removeAll();

    QList<QString> screens() const { return m_detectors.keys(); }

signals:
    void dragReachedNotch(const QString &screenUUID);

private:
    void setUpDetector(const pelmora::ScreenInfo &screen);

    pelmora::PreferenceStore *m_preferences;
    pelmora::DragMonitor *m_drags;
    QHash<QString, DragDetector *> m_detectors;
};
