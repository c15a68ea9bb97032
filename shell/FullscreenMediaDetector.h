#pragma once

#include "platform/PreferenceStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

class NowPlayingSource;

// One screen whose current desktop is taken by a full-screen window: the applications
// in it (the owner first) and the screen's display UUID.
struct FullScreenSpace {
    QStringList runningApps;
    std::optional<QString> screenUUID;

    bool operator==(const FullScreenSpace &) const = default;
};

// Where the full-screen spaces come from: the full-screen monitor.
class FullScreenSpaceSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<FullScreenSpace> currentSpaces() const = 0;

signals:
    void spacesChanged(const QList<FullScreenSpace> &spaces);
};

// Per display UUID: whether the island on that screen gives way to the full-screen
// window shown there. Under `nowPlayingOnly` it does so only when the now-playing
// application is one of that space's applications.
class FullscreenMediaDetector : public QObject {
    Q_OBJECT
public:
    FullscreenMediaDetector(pelmora::PreferenceStore *preferences, FullScreenSpaceSource *spaces,
                            NowPlayingSource *nowPlaying, QObject *parent = nullptr);

    // Screens without a full-screen space have no entry.
    const QHash<QString, bool> &fullscreenStatus() const { return m_status; }

    void updateStatus(const QList<FullScreenSpace> &spaces);

signals:
    // Emitted on every update, also when the map did not change.
    void fullscreenStatusChanged();

private:
    pelmora::PreferenceStore *m_preferences;
    NowPlayingSource *m_nowPlaying;
    QList<FullScreenSpace> m_lastSpaces;
    QHash<QString, bool> m_status;
};
