#pragma once

#include "platform/SoundPlayer.h"

#include <QHash>
#include <QStringList>

#include <chrono>

class QProcess;

namespace pelmora {

// Sounds played once a run (the launch sound), each by a short-lived child process of its
// own (pelmora-sound-player, in libexec or beside the program) on libcanberra: the sound
// server's client library and the decoders, a few mebibytes that could never be unloaded
// again, stay out of the program, which only starts the child and waits for its end.
//
// started() comes once the child says that a sound server took the sound, finished() when
// the child ends after it played; failed() with the child's reason otherwise, or when it
// does not answer within `answerTimeout` (it is ended then), or runs past `longestSound`.
class ChildProcessSoundPlayer final : public SoundPlayer {
    Q_OBJECT
public:
    struct Options {
        QString applicationName;
        QString applicationId;
        QString iconName;
        // libcanberra's drivers, tried in this order until one plays the sound.
        QStringList drivers{QStringLiteral("pulse"), QStringLiteral("alsa")};
        std::chrono::milliseconds answerTimeout{5000};
        std::chrono::milliseconds longestSound{65000};
        // The player program; empty: looked for beside the running program.
        QString program;
    };

    explicit ChildProcessSoundPlayer(Options options, QObject *parent = nullptr);
    // Ends the children still playing.
    ~ChildProcessSoundPlayer() override;

    quint32 play(const Sound &sound) override;

    // The player program found from `programFolder` (libexec, then the folder itself), or empty.
    static QString playerProgram(const QString &programFolder);

private:
    void failLater(quint32 id, const QString &why);

    Options m_options;
    quint32 m_lastId = 0;
    QHash<quint32, QProcess *> m_children;
};

} // namespace pelmora
