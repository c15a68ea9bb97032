#pragma once

// Fixtures for stores under hostile conditions: a device that really runs out of room, and a
// watchdog that frees a reader stuck opening a FIFO.

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

// A tmpfs of 64 KiB of its own, so that a write can really run out of room.
struct SmallDevice {
    QTemporaryDir dir;
    bool mounted = false;

    SmallDevice()
    {
        mounted = ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    }
    ~SmallDevice()
    {
        if (mounted)
            ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
    QString filler() const { return dir.filePath(QStringLiteral("filler")); }
    // Takes up every byte that is left.
    bool fill() const
    {
        const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const char block[4096] = {};
        for (size_t size = sizeof block; size > 0; size /= 2) {
            while (::write(fd, block, size) == ssize_t(size)) {
            }
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }
    void makeRoom() const { ::unlink(QFile::encodeName(filler()).constData()); }
};

// Lets a reader that got stuck opening a FIFO go after a few seconds, so that a store that
// blocks fails its test instead of hanging it.
class FifoWatchdog {
public:
    explicit FifoWatchdog(QString fifo)
        : m_fifo(std::move(fifo))
        , m_thread([this] {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, std::chrono::seconds(5), [this] { return m_done; }))
                return;
            m_fired = true;
            // A writer that comes and goes: the blocked open returns, its read sees the end.
            const int fd = ::open(QFile::encodeName(m_fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        })
    {
    }
    ~FifoWatchdog() { stop(); }
    // True when the reader had to be let go.
    bool stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    QString m_fifo;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_fired = false;
    std::thread m_thread;
};
