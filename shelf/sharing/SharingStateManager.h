#pragma once

#include "shelf/sharing/SharingLifecycleDelegate.h"
#include "shelf/sharing/SharingState.h"

#include <QHash>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>

namespace pelmora {
class Clock;
class NotificationCenter;
} // namespace pelmora

// The count of live sharing sessions (a share picker up, a service at work, the quick-share
// file panel open). While any is live the island stays open; when the last one ends,
// "sharingDidFinish" is posted. GUI thread only.
class SharingStateManager : public QObject,
                            public SharingState {
    Q_OBJECT
    Q_PROPERTY(bool preventNotchClose READ preventNotchClose NOTIFY preventNotchCloseChanged)
public:
    SharingStateManager(pelmora::Clock &clock, pelmora::NotificationCenter &notifications, QObject *parent = nullptr);
    ~SharingStateManager() override;

    bool preventNotchClose() const override { return m_preventNotchClose; }
    qint64 activeSessions() const { return m_activeSessions; }
    // Delegates whose sessions began and have not ended.
    int liveDelegates() const { return int(m_activeDelegates.size()); }

    // A delegate for one share; it begins no session. The manager keeps it from the moment
    // its session begins until it ends; before that only the caller holds it, so one that is
    // never marked goes with the caller's reference. `onEnd` runs when the session ends.
    std::shared_ptr<SharingLifecycleDelegate> makeDelegate(std::function<void()> onEnd = {});

    void beginSession();
    // Does nothing at a count of 0.
    void endSession();

signals:
    void preventNotchCloseChanged(bool prevent);

private:
    void updatePreventNotchClose();

    pelmora::Clock &m_clock;
    pelmora::NotificationCenter &m_notifications;
    qint64 m_activeSessions = 0;
    bool m_preventNotchClose = false;
    QHash<QUuid, std::shared_ptr<SharingLifecycleDelegate>> m_activeDelegates;
};
