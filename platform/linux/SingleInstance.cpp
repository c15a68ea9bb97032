#include "platform/SingleInstance.h"

#include "platform/Diagnostics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {
namespace {

const QString kLockName = QStringLiteral("pelmora-island.lock");
const QString kTag = QStringLiteral("SingleInstance");

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString refuse(const QString &message)
{
    diag::security(message, kTag);
    return message;
}

} // namespace

std::expected<QString, QString> privateTemporaryFolder()
{
    const QString folder = QDir::tempPath() + QStringLiteral("/pelmora-island-") + QString::number(::getuid());
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(QStringLiteral("cannot create %1: %2").arg(folder, systemError(errno)));
    // lstat, not stat: a link planted there must not lead us into someone else's folder.
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return std::unexpected(QStringLiteral("cannot inspect %1: %2").arg(folder, systemError(errno)));
    if (S_ISLNK(info.st_mode))
        return std::unexpected(refuse(QStringLiteral("refused %1: it is a symbolic link").arg(folder)));
    if (!S_ISDIR(info.st_mode))
        return std::unexpected(refuse(QStringLiteral("refused %1: it is not a folder").arg(folder)));
    if (info.st_uid != ::getuid())
        return std::unexpected(
            refuse(QStringLiteral("refused %1: it belongs to user %2").arg(folder).arg(info.st_uid)));
    // Ours but opened up (by us, or root): close it again rather than give up.
    if ((info.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)
        return std::unexpected(QStringLiteral("cannot make %1 private: %2").arg(folder, systemError(errno)));
    return folder;
}

std::expected<QString, QString> SingleInstance::lockFilePath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime + QLatin1Char('/') + kLockName;
    auto folder = privateTemporaryFolder();
    if (!folder)
        return std::unexpected(folder.error());
    return *folder + QLatin1Char('/') + kLockName;
}

std::expected<SingleInstance, QString> SingleInstance::acquire(Mode mode, std::chrono::milliseconds wait)
{
    auto path = lockFilePath();
    if (!path)
        return std::unexpected(path.error());
    auto lock = std::make_unique<QLockFile>(*path);
    // Only a dead holder makes the lock stale; its age says nothing about an instance that
    // has simply been running for a while.
    lock->setStaleLockTime(0);
    const int timeout = mode == Mode::waitForPrevious ? int(wait.count()) : 0;
    if (lock->tryLock(timeout))
        return SingleInstance(std::move(lock), *path);

    switch (lock->error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString hostName, appName;
        const QString holder = lock->getLockInfo(&pid, &hostName, &appName)
                                   ? QStringLiteral("pid %1").arg(pid)
                                   : QStringLiteral("lock file %1").arg(*path);
        if (mode == Mode::waitForPrevious)
            return std::unexpected(QStringLiteral("the previous Pelmora Island (%1) did not quit within %2 ms")
                                       .arg(holder)
                                       .arg(wait.count()));
        return std::unexpected(QStringLiteral("Pelmora Island is already running (%1)").arg(holder));
    }
    case QLockFile::PermissionError:
        return std::unexpected(QStringLiteral("cannot create the lock file %1: permission denied").arg(*path));
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    return std::unexpected(QStringLiteral("cannot create the lock file %1").arg(*path));
}

SingleInstance::SingleInstance(std::unique_ptr<QLockFile> lock, QString path)
    : m_lock(std::move(lock)), m_path(std::move(path))
{
}

SingleInstance::SingleInstance(SingleInstance &&) noexcept = default;
SingleInstance &SingleInstance::operator=(SingleInstance &&) noexcept = default;
SingleInstance::~SingleInstance() = default; // QLockFile unlocks (and removes the file) as it goes

bool startDetached(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (process.startDetached(&pid))
        return true;
    diag::failure(QStringLiteral("cannot start %1: %2").arg(program, process.errorString()),
                  QStringLiteral("Relaunch"));
    return false;
}

bool relaunch()
{
    // The new instance keeps the options this one was started with.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    arguments.removeAll(QString::fromLatin1(SingleInstance::kReplaceArgument));
    arguments.append(QString::fromLatin1(SingleInstance::kReplaceArgument));
    return startDetached(QCoreApplication::applicationFilePath(), arguments);
}

} // namespace pelmora
