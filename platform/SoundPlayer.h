#pragma once

#include <QObject>
#include <QString>

namespace pelmora {

// The program's short sounds (the launch sound, the volume feedback), played by the
// desktop's sound server: no media framework is loaded into the program for them.
//
// play() never waits for the sound server and never signals from within itself: each
// sound's outcome comes later, on the thread that asked: started() (the server took it)
// and then finished() or, should playback break off, failed(); or failed() alone.
class SoundPlayer : public QObject {
    Q_OBJECT
public:
    struct Sound {
        // One of the program's own files (WAV or Ogg Vorbis). Empty when `eventId` names a
        // sound of the desktop's sound theme.
        QString file;
        // The freedesktop sound-theme name of the event ("audio-volume-change") when one
        // fits; beside a `file` it only says what kind of sound this is.
        QString eventId;
        // What the sound means, for the sound server's lists.
        QString description;
    };

    using QObject::QObject;

    // Starts playing `sound` once. The id names this sound in the signals.
    virtual quint32 play(const Sound &sound) = 0;

signals:
    void started(quint32 id);
    void finished(quint32 id);
    // The sound does not play: no sound server answered, the file is not a sound... `why`
    // says which, in plain words.
    void failed(quint32 id, const QString &why);
};

} // namespace pelmora
