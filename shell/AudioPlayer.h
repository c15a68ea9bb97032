#pragma once

#include <QString>

#include <optional>

namespace pelmora {
class SoundPlayer;
}

// Plays one of the program's own sound files once, through the sound player it is handed.
// Nobody waits for it: a missing file, sound server or sound device only means silence,
// and one "🔊" line says why.
class AudioPlayer {
public:
    // share/pelmora-island/sounds/<name>.<extension> beside the running program. The
    // sound's id with `player`; none when there is no such file or no player.
    static std::optional<quint32> play(pelmora::SoundPlayer *player, const QString &name, const QString &extension);
    static std::optional<quint32> playFile(pelmora::SoundPlayer *player, const QString &path);

    // The sound's file for the running program (build tree or installed); empty when missing.
    static QString soundPath(const QString &name, const QString &extension);
};
