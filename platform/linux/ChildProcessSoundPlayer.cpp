/*
 * Runs one child process per sound and turns its output, exit or silence into the started,
 * finished and failed signals. play() gives out an id, files the child under it in m_children and
 * connects handlers that share a started flag and a reason for ending it. A single timer limits
 * first the wait for an answer, then the sound itself. Once a child has been created, its outcome
 * is reported through the `end` closure, whichever handler gets there first.
 */
#include "platform/linux/ChildProcessSoundPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace pelmora {
namespace {

constexpr char kPlayerName[] = "pelmora-sound-player";

} // namespace

ChildProcessSoundPlayer::ChildProcessSoundPlayer(Options options, QObject *parent)
    : SoundPlayer(parent), m_options(std::move(options))
{
    // Looked up once; if nothing is found it stays empty and play() reports the failure.
    if (m_options.program.isEmpty())
        m_options.program = playerProgram(QCoreApplication::applicationDirPath());
}

ChildProcessSoundPlayer::~ChildProcessSoundPlayer()
{
    for (QProcess *child : std::as_const(m_children)) {
        // Must come before the wait, which can emit finished: the handler would remove from
        // m_children during this loop and signal from an object being destroyed.
        child->disconnect(this);
        child->kill();
        child->waitForFinished(1000);
    }
}

QString ChildProcessSoundPlayer::playerProgram(const QString &programFolder)
{
    for (const QString &folder : {QDir::cleanPath(programFolder + QStringLiteral("/" PELMORA_LIBEXEC_FROM_BIN)),
                                  programFolder}) {
        const QFileInfo player(folder + QLatin1Char('/') + QLatin1String(kPlayerName));
        if (player.isFile() && player.isExecutable())
            return player.absoluteFilePath();
    }
    return {};
}

void ChildProcessSoundPlayer::failLater(quint32 id, const QString &why)
{
    // Queued, so that play() has returned the id before failed() names it.
    QMetaObject::invokeMethod(this, [this, id, why] { emit failed(id, why); }, Qt::QueuedConnection);
}

quint32 ChildProcessSoundPlayer::play(const Sound &sound)
{
    const quint32 id = ++m_lastId;
    if (m_options.program.isEmpty()) {
        failLater(id, QStringLiteral("the sound player program %1 is missing").arg(QLatin1String(kPlayerName)));
        return id;
    }
    if (m_options.drivers.isEmpty()) {
        failLater(id, QStringLiteral("no sound driver to play it with"));
        return id;
    }
    auto *child = new QProcess(this);
    m_children.insert(id, child);
    child->setProgram(m_options.program);
    // Arguments go by position: an empty field still takes its place, so the drivers start at the
    // seventh.
    child->setArguments(QStringList{sound.file, sound.eventId, sound.description, m_options.applicationName,
                                    m_options.applicationId, m_options.iconName}
                        + m_options.drivers);
    child->setStandardInputFile(QProcess::nullDevice());

    // First the wait for the child's word that the sound started, then for its end.
    auto *timeout = new QTimer(child);
    timeout->setSingleShot(true);
    auto started = std::make_shared<bool>(false);
    auto outcome = std::make_shared<QString>(); // why it was ended, when it was
    const auto end = [this, id, child](const QString &why) {
        // Removing the id is the guard: a second call finds nothing and reports nothing.
        if (!m_children.remove(id))
            return;
        child->disconnect(this);
        // Deferred because this runs inside one of the child's own signals; the timer goes with
        // its parent.
        child->deleteLater();
        if (why.isEmpty())
            emit finished(id);
        else
            emit failed(id, why);
    };
    connect(child, &QProcess::readyReadStandardOutput, this, [this, id, child, started, timeout] {
        if (*started || !child->readAllStandardOutput().contains("started\n"))
            return;
        *started = true;
        // Restarts the same timer: with the defaults, an answer after 1200 ms lets the sound run
        // until 66200 ms.
        timeout->start(m_options.longestSound);
        emit this->started(id);
    });
    // The reason is stored before the kill, since the finished handler reads it to report this
    // rather than a bare exit status.
    connect(timeout, &QTimer::timeout, this, [child, started, outcome, this] {
        *outcome = *started ? QStringLiteral("the sound played past %1 ms").arg(m_options.longestSound.count())
                            : QStringLiteral("the sound server gave no answer within %1 ms")
                                  .arg(m_options.answerTimeout.count());
        child->kill();
    });
    connect(child, &QProcess::errorOccurred, this, [child, end](QProcess::ProcessError error) {
        // Only a failed start is handled here, as no finished signal follows it; a crash does
        // bring one.
        if (error == QProcess::FailedToStart)
            end(QStringLiteral("the sound player cannot start: %1").arg(child->errorString()));
    });
    connect(child, &QProcess::finished, this,
            [this, id, child, end, started, outcome](int code, QProcess::ExitStatus status) {
                // A short sound: its start and its end read at once.
                if (!*started && child->readAllStandardOutput().contains("started\n")) {
                    *started = true;
                    emit this->started(id);
                }
                QString why = *outcome;
                if (why.isEmpty() && (status != QProcess::NormalExit || code != 0)) {
                    const QString said = QString::fromLocal8Bit(child->readAllStandardError()).trimmed();
                    // Only the last line is kept: "a\nb" gives "b".
                    why = !said.isEmpty() ? said.section(QLatin1Char('\n'), -1)
                                          : QStringLiteral("the sound player ended with status %1").arg(code);
                }
                // A clean exit without the word "started" still counts as a failure.
                if (why.isEmpty() && !*started)
                    why = QStringLiteral("the sound player ended without playing it");
                end(why);
            });
    timeout->start(m_options.answerTimeout);
    child->start(QIODevice::ReadOnly);
    return id;
}

} // namespace pelmora
