#pragma once

#include "platform/SoundPlayer.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <memory>

class QTimer;

namespace pelmora {

// Sounds through libcanberra, the freedesktop sound-theme player, on its PulseAudio driver
// (PulseAudio or PipeWire's pulse server) or straight to ALSA. Never on its GStreamer
// driver: that would load the media framework this player exists to keep out.
//
// libcanberra is loaded on the first sound, not at start, and all its work (connecting to
// the server, which may be slow or absent) runs on a thread of the player's own. The
// connection is dropped again `keepOpen` after the last sound ended; with nothing playing
// the player takes no wake-ups. A server that gives no answer within `answerTimeout`
// counts as absent for that sound.
class CanberraSoundPlayer final : public SoundPlayer {
    Q_OBJECT
public:
    struct Options {
        QString applicationName;
        QString applicationId;
        QString iconName;
        // libcanberra's drivers, tried in this order until one connects.
        QStringList drivers{QStringLiteral("pulse"), QStringLiteral("alsa")};
        std::chrono::milliseconds keepOpen{3000};
        std::chrono::milliseconds answerTimeout{5000};
    };

    explicit CanberraSoundPlayer(Options options, QObject *parent = nullptr);
    // Cancels what still plays. Waits a moment for the sound thread; one stuck on a server
    // that does not answer is left to end with the process.
    ~CanberraSoundPlayer() override;

    quint32 play(const Sound &sound) override;

    struct Shared;

private:
    void answered(quint32 id, bool started, const QString &why);
    void ended(quint32 id, const QString &why);

    std::shared_ptr<Shared> m_shared;
    quint32 m_lastId = 0;
    // Sounds without an answer yet, each with its time-out.
    QHash<quint32, QTimer *> m_waiting;
    // Sounds the server took, until they end.
    QSet<quint32> m_playing;
    // Sounds whose end came before the word that they started (a very short sound), with
    // how they ended.
    QHash<quint32, QString> m_endedEarly;
};

} // namespace pelmora
