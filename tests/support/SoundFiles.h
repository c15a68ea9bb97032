#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QTemporaryDir>

#include <cmath>

// A real sound: `seconds` of a 440 Hz tone, 16-bit mono PCM in a RIFF/WAVE file named
// tone.wav in `dir`. Empty when it could not be written.
inline QString writeTone(const QTemporaryDir &dir, double seconds)
{
    const int rate = 22050;
    QByteArray pcm;
    QDataStream out(&pcm, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < int(seconds * rate); ++i)
        out << qint16(std::lround(8000 * std::sin(2 * M_PI * 440 * i / rate)));
    QByteArray wav;
    QDataStream w(&wav, QIODevice::WriteOnly);
    w.setByteOrder(QDataStream::LittleEndian);
    w.writeRawData("RIFF", 4);
    w << quint32(36 + pcm.size());
    w.writeRawData("WAVEfmt ", 8);
    w << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    w.writeRawData("data", 4);
    w << quint32(pcm.size());
    w.writeRawData(pcm.constData(), int(pcm.size()));
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size() ? path : QString();
}

// What this process has mapped (/proc/self/maps), to check which libraries a sound brought in.
inline QByteArray ownMappings()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// An ALSA configuration that knows no device, written into `dir`, so that a machine with a
// sound card of its own does not play straight to it. Empty when it could not be written.
inline QString writeAlsaConfigWithoutDevices(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("asound.conf"));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("# no devices\n") > 0 ? path : QString();
}
