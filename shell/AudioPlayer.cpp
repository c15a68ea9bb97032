#include "shell/AudioPlayer.h"

#include "platform/Diagnostics.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <chrono>

#ifndef PELMORA_DATA_FROM_BIN
#define PELMORA_DATA_FROM_BIN "../share/pelmora-island"
#endif

namespace {

namespace diag = pelmora::diag;

const QString kTag = QStringLiteral("AudioPlayer");
// Our sounds last a second or two; a player still around after this is stuck, not playing.
constexpr auto kLongestLife = std::chrono::seconds(30);

} // namespace

QString AudioPlayer::soundPath(const QString &name, const QString &extension)
{
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                         + QStringLiteral("/" PELMORA_DATA_FROM_BIN "/sounds/") + name
                                         + QLatin1Char('.') + extension);
    const QFileInfo file(path);
    return file.isFile() && file.size() > 0 ? path : QString();
}

AudioPlayer *AudioPlayer::play(const QString &name, const QString &extension)
{
    const QString path = soundPath(name, extension);
    if (path.isEmpty()) {
        diag::sound(QStringLiteral("no sound %1.%2 installed; staying silent").arg(name, extension), kTag);
        return nullptr;
    }
    return playFile(path);
}

AudioPlayer *AudioPlayer::playFile(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        diag::sound(QStringLiteral("no sound file %1; staying silent").arg(path), kTag);
        return nullptr;
    }
    return new AudioPlayer(path);
}

AudioPlayer::AudioPlayer(const QString &path) : m_path(path)
{
    // Gone with the event loop, before the application object and the media backend go.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AudioPlayer::finish);
    QTimer::singleShot(kLongestLife, this, &AudioPlayer::finish);
    // The media backend's first start takes a moment (plugins, the sound server): not on the
    // caller's time, which is usually start-up's.
    QTimer::singleShot(0, this, &AudioPlayer::start);
}

void AudioPlayer::start()
{
    if (m_finished)
        return;
    m_output = new QAudioOutput(this);
    m_player = new QMediaPlayer(this);
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
            finish();
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &message) {
        diag::sound(QStringLiteral("cannot play %1: %2").arg(QFileInfo(m_path).fileName(), message), kTag);
        finish();
    });
    m_player->setSource(QUrl::fromLocalFile(m_path));
    m_player->play();
}

AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_player)
        m_player->stop();
    deleteLater();
}
