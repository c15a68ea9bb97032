#pragma once

#include "island/FullScreenSpaceSource.h"
#include "platform/PreferenceStore.h"

#include <QHash>
#include <QObject>

#include <optional>

class NowPlayingSource;

// Per display UUID: whether the island on that screen gives way to the full-screen
// window shown there. Under `nowPlayingOnly` it does so only when the now-playing
// application is one of that space's applications.
class FullScreenMediaDetector : public QObject {
    Q_OBJECT
public:
    FullScreenMediaDetector(pelmora::PreferenceStore *preferences, FullScreenSpaceSource *spaces,
                            NowPlayingSource *nowPlaying, QObject *parent = nullptr);

    // Screens without a full-screen space have no entry.
    const QHash<QString, bool> &fullScreenStatus() const { return m_status; }

    void updateStatus(const QList<FullScreenSpace> &spaces);

signals:
    // Emitted on every update, also when the map did not change.
    void fullScreenStatusChanged();

private:
    pelmora::PreferenceStore *m_preferences;
    NowPlayingSource *m_nowPlaying;
    QList<FullScreenSpace> m_lastSpaces;
    QHash<QString, bool> m_status;
};
