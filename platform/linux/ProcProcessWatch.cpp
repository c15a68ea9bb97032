#include "platform/linux/ProcProcessWatch.h"
#include "platform/Clock.h"
#include "platform/ProcessWatch.h"
#include "platform/UniqueFd.h"

#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pelmora {
namespace proc {
namespace {

constexpr qsizetype kCommLength = 15; // TASK_COMM_LEN less its terminating zero

} // namespace

pid_t parsePid(const char *name)
{
    if (*name == '\0')
        return 0;
    long long pid = 0;
    for (const char *c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        pid = pid * 10 + (*c - '0');
        if (pid > 0x7fffffff) // no pid: it would not fit
            return 0;
    }
    return pid_t(pid);
}

bool statSaysLive(const char *stat, size_t size)
{
    // "pid (comm) S ...": the comm may hold ')' itself, so the state is found after the last one.
    const auto *close = static_cast<const char *>(::memrchr(stat, ')', size));
    if (!close || close + 2 >= stat + size)
        return false;
    const char state = close[2];
    return state != 'Z' && state != 'X';
}

namespace {

// A small file of a process, read relative to /proc; -1 once the process has gone.
ssize_t readProcessFile(int procFd, const char *pidName, const char *file, char *buffer, size_t size)
{
    char path[48];
    std::snprintf(path, sizeof path, "%s/%s", pidName, file);
    const UniqueFd fd(::openat(procFd, path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return -1;
    ssize_t n;
    do
        n = ::read(fd.get(), buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

// A zombie has ended and only waits for its parent to collect it: it no longer runs.
bool isLive(int procFd, const char *pidName)
{
    // The comm is at most 15 bytes, so the state lies in the first few dozen.
    char stat[64];
    const ssize_t n = readProcessFile(procFd, pidName, "stat", stat, sizeof stat);
    return n > 0 && statSaysLive(stat, size_t(n));
}

} // namespace

QByteArray commName(const QString &executableName)
{
    // Cut by bytes as the kernel does, even inside a UTF-8 sequence.
    return executableName.toUtf8().left(kCommLength);
}

pid_t findProcess(const QByteArray &comm)
{
    if (comm.isEmpty())
        return 0;
    UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.get() < 0)
        return 0;
    const int procFd = proc.get();
    DIR *dir = ::fdopendir(procFd);
    if (!dir)
        return 0;
    // The listing owns the descriptor from here on.
    (void)proc.release();
    pid_t found = 0;
    char name[kCommLength + 2];
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
        const pid_t pid = parsePid(entry->d_name);
        if (pid <= 0)
            continue;
        ssize_t n = readProcessFile(procFd, entry->d_name, "comm", name, sizeof name);
        if (n > 0 && name[n - 1] == '\n')
            --n;
        if (n != comm.size() || std::memcmp(name, comm.constData(), size_t(n)) != 0)
            continue;
        if (isLive(procFd, entry->d_name)) {
            found = pid;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace proc

namespace {

using namespace std::chrono_literals;

constexpr auto kLookInterval = 2s;

// Looks for a start every two seconds; once a process runs, waits on its pidfd for its end
// and then looks for another of the same name (multi-process programs run many).
class ProcProcessWatch final : public ProcessWatch {
public:
    ProcProcessWatch(const QString &executableName, Clock &clock, QObject *parent)
        : ProcessWatch(parent), m_comm(proc::commName(executableName)), m_timer(clock.createTimer(this))
    {
        connect(m_timer.get(), &Timer::timeout, this, &ProcProcessWatch::look);
        m_running = refresh();
    }

    ~ProcProcessWatch() override
    {
        // The notifier goes before the pidfd it watches.
        delete m_notifier;
    }

    bool isRunning() const override { return m_running; }

private:
    void look()
    {
        const bool wasRunning = m_running;
        m_running = refresh();
        if (m_running == wasRunning)
            return;
        if (m_running)
            emit started();
        else
            emit exited();
    }

    // Follows a process of the name if one runs, else waits for the next look.
    bool refresh()
    {
        // A process may end between the look and pidfd_open; the next look does not see it.
        for (int attempt = 0; attempt < 3; ++attempt) {
            unfollow();
            const pid_t pid = proc::findProcess(m_comm);
            if (pid == 0)
                break;
            if (follow(pid))
                return true;
        }
        m_timer->start(kLookInterval);
        return false;
    }

    bool follow(pid_t pid)
    {
        const int fd = int(::syscall(SYS_pidfd_open, pid, 0)); // always close-on-exec
        if (fd >= 0) {
            m_pidfd.reset(fd);
            m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &ProcProcessWatch::look);
            m_timer->stop();
            return true;
        }
        if (errno == ESRCH)
            return false;
        // No pidfds (a kernel before 5.3, or a sandbox that refuses them): the periodic look
        // notices the end instead.
        m_timer->start(kLookInterval);
        return true;
    }

    void unfollow()
    {
        if (m_notifier) {
            // A pidfd stays readable once its process has ended: silence the notifier now,
            // delete it once its own signal has returned.
            m_notifier->setEnabled(false);
            m_notifier->deleteLater();
            m_notifier = nullptr;
        }
        m_pidfd.reset();
    }

    const QByteArray m_comm;
    std::unique_ptr<Timer> m_timer;
    QSocketNotifier *m_notifier = nullptr;
    UniqueFd m_pidfd{-1};
    bool m_running = false;
};

} // namespace

std::unique_ptr<ProcessWatch> watchProcesses(const QString &executableName, Clock &clock, QObject *parent)
{
    return std::make_unique<ProcProcessWatch>(executableName, clock, parent);
}

} // namespace pelmora
