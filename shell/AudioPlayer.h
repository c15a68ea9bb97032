#pragma once

#include <QObject>

class QAudioOutput;
class QMediaPlayer;

// Plays one of the program's own sound files once, in the background. Start-up never waits
// for it: a missing file, codec or audio device only means silence. Each player lives until
// its playback ends or fails (or the application quits), then deletes itself.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    // share/pelmora-island/sounds/<name>.<extension> beside the running program. Returns the
    // player, which may already be on its way out; nullptr when there is no such file.
    static AudioPlayer *play(const QString &name, const QString &extension);
    static AudioPlayer *playFile(const QString &path);

    // The sound's file for the running program (build tree or installed); empty when missing.
    static QString soundPath(const QString &name, const QString &extension);

    ~AudioPlayer() override;

private:
    explicit AudioPlayer(const QString &path);
    void start();
    void finish();

    QAudioOutput *m_output = nullptr;
    QMediaPlayer *m_player = nullptr;
    QString m_path;
    bool m_finished = false;
};
