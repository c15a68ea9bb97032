#pragma once

#include "media/MediaControllerProtocol.h"

#include <QDBusConnection>
#include <QObject>

class QDBusPendingCall;

// The peer applications' players over MPRIS: the music application's at
// peers::musicPlayerBusName, Spotify's at peers::spotifyPlayerBusName. Each question is one
// Properties.Get on the player interface that does not start the player and gives up after
// two seconds. Made by the composition root on the session bus; tests hand it their own bus.
class MprisPeerPlayers final : public QObject, public PeerPlayers {
    Q_OBJECT
public:
    explicit MprisPeerPlayers(QDBusConnection bus, QObject *parent = nullptr);

    // Asks "Volume" and answers it rounded to whole percent, held to 0 to 100.
    void readVolume(const QString &applicationId, const QObject *context,
                    std::function<void(std::optional<int> percent)> done) override;
    // Asks "Metadata" and answers its "xesam:asText".
    void embeddedLyrics(const QObject *context, std::function<void(std::optional<QString> lyrics)> done) override;

private:
    QDBusPendingCall getPlayerProperty(const QString &busName, const QString &property);

    QDBusConnection m_bus;
};
