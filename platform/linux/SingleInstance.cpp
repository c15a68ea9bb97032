#include "platform/SingleInstance.h"

#include "platform/Diagnostics.h"
#include "platform/ErrnoText.h"
#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace pelmora {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

const QString kSingleInstanceTag = QStringLiteral("SingleInstance");

// How often a waiting start tries the name again.
constexpr milliseconds kRetry{20};
// Our own instance is silent only between its bind and its listen, or while its queue of
// unanswered questions is full. A holder silent for longer is not taken for ours.
constexpr milliseconds kSilence{200};

QString refuse(const QString &message)
{
    diag::security(message, kSingleInstanceTag);
    return message;
}

struct AbstractAddress {
    sockaddr_un address{};
    socklen_t length = 0;
    const sockaddr *get() const { return reinterpret_cast<const sockaddr *>(&address); }
};

// A leading NUL puts the name in the abstract namespace, and the length ends it: no
// trailing NULs, or a holder's name and ours would differ.
std::optional<AbstractAddress> abstractAddress(const QString &name)
{
    const QByteArray bytes = name.toUtf8();
    AbstractAddress result;
    result.address.sun_family = AF_UNIX;
    if (bytes.isEmpty() || std::size_t(bytes.size()) >= sizeof result.address.sun_path)
        return std::nullopt;
    std::memcpy(result.address.sun_path + 1, bytes.constData(), std::size_t(bytes.size()));
    result.length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(bytes.size()));
    return result;
}

// Who listens under the name, as the kernel saw them when they started listening; nullopt
// when nobody answers (gone meanwhile, bound without listening, or its queue full).
std::optional<ucred> holderOf(const AbstractAddress &name)
{
    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0)
        return std::nullopt;
    std::optional<ucred> holder;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::connect(socket.get(), name.get(), name.length) == 0
        && ::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
        holder = credentials;
    return holder;
}

int remainingMs(steady_clock::time_point deadline)
{
    const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
    return int(std::max<milliseconds::rep>(left.count(), 0));
}

} // namespace

// What an instance holds: the listening socket, or the fallback lock file.
struct SingleInstance::Held {
    // Declared before the notifier, so that the notifier goes first.
    UniqueFd socket{-1};
    std::unique_ptr<QSocketNotifier> drain;
    std::unique_ptr<QLockFile> file;

    static std::unique_ptr<Held> listening(UniqueFd listener)
    {
        auto held = std::make_unique<Held>();
        const int socket = listener.get();
        held->socket = std::move(listener);
        // Every start that asks who we are waits in our queue until accepted; accept and
        // drop them, or once the queue is full no one could learn that we run.
        if (QCoreApplication::instance()) {
            held->drain = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
            QObject::connect(held->drain.get(), &QSocketNotifier::activated, [socket] {
                for (;;) {
                    if (const UniqueFd asker(::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC)); asker.get() >= 0)
                        continue;
                    if (errno != EINTR && errno != ECONNABORTED)
                        break; // EAGAIN: nobody left
                }
            });
        }
        return held;
    }
};

QString privateTemporaryFolderPath()
{
    return QDir::tempPath() + QStringLiteral("/pelmora-island-") + QString::number(::getuid());
}

std::expected<QString, QString> privateTemporaryFolder()
{
    const QString folder = privateTemporaryFolderPath();
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(QStringLiteral("cannot create %1: %2").arg(folder, errnoText(errno)));
    // lstat, not stat: a link planted there must not lead us into someone else's folder.
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return std::unexpected(QStringLiteral("cannot inspect %1: %2").arg(folder, errnoText(errno)));
    if (S_ISLNK(info.st_mode))
        return std::unexpected(refuse(QStringLiteral("refused %1: it is a symbolic link").arg(folder)));
    if (!S_ISDIR(info.st_mode))
        return std::unexpected(refuse(QStringLiteral("refused %1: it is not a folder").arg(folder)));
    if (info.st_uid != ::getuid())
        return std::unexpected(
            refuse(QStringLiteral("refused %1: it belongs to user %2").arg(folder).arg(info.st_uid)));
    // Ours but opened up (by us, or root): close it again rather than give up.
    if ((info.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)
        return std::unexpected(QStringLiteral("cannot make %1 private: %2").arg(folder, errnoText(errno)));
    return folder;
}

namespace {

// The name is not ours to trust: the lock moves to a file in the user's private folder,
// which nobody else can enter.
std::expected<std::unique_ptr<QLockFile>, QString> lockInPrivateFolder(const QString &name, const QString &why,
                                                                        SingleInstance::Mode mode,
                                                                        milliseconds wait,
                                                                        steady_clock::time_point deadline)
{
    diag::security(QStringLiteral("@%1 %2: not our instance, so the lock falls back to a file in the private folder")
                       .arg(name, why),
                   kSingleInstanceTag);
    auto folder = privateTemporaryFolder();
    if (!folder)
        return std::unexpected(folder.error());
    const QString path = *folder + QLatin1Char('/') + name + QStringLiteral(".lock");
    auto lock = std::make_unique<QLockFile>(path);
    // Only a dead holder makes the lock stale; its age says nothing about an instance that
    // has simply been running for a while.
    lock->setStaleLockTime(0);
    if (lock->tryLock(remainingMs(deadline)))
        return lock;

    switch (lock->error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString hostName, appName;
        const QString holder = lock->getLockInfo(&pid, &hostName, &appName)
                                   ? QStringLiteral("pid %1").arg(pid)
                                   : QStringLiteral("lock file %1").arg(path);
        if (mode == SingleInstance::Mode::waitForPrevious)
            return std::unexpected(QStringLiteral("the previous Pelmora Island (%1) did not quit within %2 ms")
                                       .arg(holder)
                                       .arg(wait.count()));
        return std::unexpected(QStringLiteral("Pelmora Island is already running (%1)").arg(holder));
    }
    case QLockFile::PermissionError:
        return std::unexpected(QStringLiteral("cannot create the lock file %1: permission denied").arg(path));
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    return std::unexpected(QStringLiteral("cannot create the lock file %1").arg(path));
}

} // namespace

QString SingleInstance::defaultLockName()
{
    return QStringLiteral("pelmora-island-%1").arg(::getuid());
}

std::expected<SingleInstance, QString> SingleInstance::acquire(Mode mode, milliseconds wait)
{
    return acquire(defaultLockName(), mode, wait);
}

std::expected<SingleInstance, QString> SingleInstance::acquire(const QString &name, Mode mode, milliseconds wait)
{
    const auto address = abstractAddress(name);
    if (!address)
        return std::unexpected(QStringLiteral("cannot lock under the name \"%1\": empty or too long").arg(name));
    const QString described = QLatin1Char('@') + name;
    const auto deadline = steady_clock::now() + (mode == Mode::waitForPrevious ? wait : milliseconds(0));

    const auto fallBack = [&](const QString &why) -> std::expected<SingleInstance, QString> {
        auto file = lockInPrivateFolder(name, why, mode, wait, deadline);
        if (!file)
            return std::unexpected(file.error());
        auto held = std::make_unique<Held>();
        const QString path = (*file)->fileName();
        held->file = std::move(*file);
        return SingleInstance(std::move(held), path);
    };

    std::optional<ucred> holder;
    bool silent = false; // nobody answered the last question, since silentSince
    steady_clock::time_point silentSince;
    for (;;) {
        UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (socket.get() < 0)
            return std::unexpected(QStringLiteral("cannot lock %1: %2").arg(described, errnoText(errno)));
        if (::bind(socket.get(), address->get(), address->length) == 0 && ::listen(socket.get(), SOMAXCONN) == 0)
            return SingleInstance(Held::listening(std::move(socket)), described);
        const int error = errno;
        socket.reset();
        if (error != EADDRINUSE)
            return std::unexpected(QStringLiteral("cannot lock %1: %2").arg(described, errnoText(error)));

        // Ask who holds the name when we do not know yet, and once more before giving up:
        // each question waits in the holder's queue until it is drained.
        const auto now = steady_clock::now();
        if (!holder || now >= deadline)
            holder = holderOf(*address);
        if (!holder) {
            if (!silent)
                silentSince = now;
            silent = true;
            if (now - silentSince >= kSilence)
                return fallBack(QStringLiteral("is held by a socket that does not say whose it is"));
            std::this_thread::sleep_for(kRetry);
            continue;
        }
        silent = false;
        if (holder->uid != ::getuid())
            return fallBack(QStringLiteral("is held by user %1 (pid %2)").arg(holder->uid).arg(holder->pid));
        if (mode == Mode::exitIfRunning)
            return std::unexpected(QStringLiteral("Pelmora Island is already running (pid %1)").arg(holder->pid));
        if (now >= deadline)
            return std::unexpected(QStringLiteral("the previous Pelmora Island (pid %1) did not quit within %2 ms")
                                       .arg(holder->pid)
                                       .arg(wait.count()));
        std::this_thread::sleep_for(std::min(kRetry, std::chrono::ceil<milliseconds>(deadline - now)));
    }
}

SingleInstance::SingleInstance(std::unique_ptr<Held> held, QString path)
    : m_held(std::move(held)), m_path(std::move(path))
{
}

SingleInstance::SingleInstance(SingleInstance &&) noexcept = default;
SingleInstance &SingleInstance::operator=(SingleInstance &&) noexcept = default;
SingleInstance::~SingleInstance() = default; // the socket closes, or QLockFile removes its file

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
