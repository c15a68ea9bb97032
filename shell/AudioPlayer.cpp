/*
 * Resolves a sound name to an installed file, hands that file to the player and returns the id the
 * player gives it. The name-based call goes through the path-based one, so both share the checks
 * and the failure reporting. Each sound started gets a small watcher object that lives until the
 * player reports that id finished or failed.
 */
#include "shell/AudioPlayer.h"

#include "platform/Diagnostics.h"
#include "platform/SoundPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef PELMORA_DATA_FROM_BIN
// Must be a quoted literal, relative to the program's folder, since it is pasted between two other
// literals below.
#define PELMORA_DATA_FROM_BIN "../share/pelmora-island"
#endif

namespace {

namespace diag = pelmora::diag;

const QString kTag = QStringLiteral("AudioPlayer");

} // namespace

QString AudioPlayer::soundPath(const QString &name, const QString &extension)
{
    // With the default folder, a program in /usr/bin asking for "a" and "wav" gets
    // /usr/share/pelmora-island/sounds/a.wav once the ".." is folded away.
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                         + QStringLiteral("/" PELMORA_DATA_FROM_BIN "/sounds/") + name
                                         + QLatin1Char('.') + extension);
    const QFileInfo file(path);
    // An empty file counts as missing here, whereas playFile() only asks that the file exists.
    return file.isFile() && file.size() > 0 ? path : QString();
}

std::optional<quint32> AudioPlayer::play(pelmora::SoundPlayer *player, const QString &name, const QString &extension)
{
    const QString path = soundPath(name, extension);
    if (path.isEmpty()) {
        diag::sound(QStringLiteral("no sound %1.%2 installed; staying silent").arg(name, extension), kTag);
        return std::nullopt;
    }
    return playFile(player, path);
}

std::optional<quint32> AudioPlayer::playFile(pelmora::SoundPlayer *player, const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        diag::sound(QStringLiteral("no sound file %1; staying silent").arg(path), kTag);
        return std::nullopt;
    }
    if (!player) {
        diag::sound(QStringLiteral("no sound player; %1 stays silent").arg(QFileInfo(path).fileName()), kTag);
        return std::nullopt;
    }
    const quint32 id = player->play({path, {}, QFileInfo(path).completeBaseName()});
    // One line when it does not play; the watcher goes with the sound's end. The player
    // never answers from within play(), so nothing is missed by connecting now.
    auto *watcher = new QObject(player);
    // The player's signals cover all its sounds, hence the id check. Deleting the watcher drops
    // both connections.
    QObject::connect(player, &pelmora::SoundPlayer::failed, watcher,
                     [watcher, id, name = QFileInfo(path).fileName()](quint32 which, const QString &why) {
                         if (which != id)
                             return;
                         diag::sound(QStringLiteral("cannot play %1: %2").arg(name, why), kTag);
                         watcher->deleteLater();
                     });
    QObject::connect(player, &pelmora::SoundPlayer::finished, watcher, [watcher, id](quint32 which) {
        if (which == id)
            watcher->deleteLater();
    });
    return id;
}
