#pragma once

#include <QString>

#include <optional>

// Plays one of the program's own sound files once, through the platform's sound player
// (SoundPlayer::shared()). Nobody waits for it: a missing file, sound server or sound
// device only means silence, and one "🔊" line says why.
class AudioPlayer {
public:
    // share/pelmora-island/sounds/<name>.<extension> beside the running program. The
    // sound's id with the shared sound player; none when there is no such file or player.
    static std::optional<quint32> play(const QString &name, const QString &extension);
    static std::optional<quint32> playFile(const QString &path);

    // The sound's file for the running program (build tree or installed); empty when missing.
    static QString soundPath(const QString &name, const QString &extension);
};
