#include "platform/FileReads.h"

#include <QMutex>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace pelmora {

namespace {

std::atomic<bool> g_quitting{false};
// Wakes the waits of waitUnlessFileReadsStop() at quit.
std::mutex g_waitLock;
std::condition_variable g_quit;

} // namespace

void stopFileReads()
{
    {
        std::lock_guard wait(g_waitLock);
        g_quitting = true;
    }
    g_quit.notify_all();
}

bool fileReadsStopped()
{
    return g_quitting;
}

bool waitUnlessFileReadsStop(std::chrono::milliseconds duration)
{
    std::unique_lock lock(g_waitLock);
    return g_quit.wait_for(lock, duration, [] { return g_quitting.load(); });
}

struct FileReadPool::State {
    Stop stop{false};
    // Never deleted while a read may run on it: deleting waits for its threads. A pool let
    // go with reads under way is kept in its owner's `retired` (and its idle threads expire).
    QThreadPool *threads = new QThreadPool;
};

struct FileReads::Shared {
    std::atomic<int> running{0};
    std::atomic<bool> quitting{false};
    // Wakes the waits of waitUnlessStopped() at quit.
    std::mutex waitLock;
    std::condition_variable quit;

    QMutex lock; // the two lists
    std::vector<std::weak_ptr<FileReadPool::State>> live;
    std::vector<std::shared_ptr<FileReadPool::State>> retired;
};

FileReads::FileReads() : m_shared(std::make_shared<Shared>()) {}

FileReads::~FileReads() = default;

void FileReads::stop()
{
    {
        std::lock_guard wait(m_shared->waitLock);
        m_shared->quitting = true;
    }
    m_shared->quit.notify_all();
    QMutexLocker lock(&m_shared->lock);
    for (const auto &pool : m_shared->live) {
        if (const auto state = pool.lock()) {
            state->stop = true;
            state->threads->clear();
        }
    }
}

bool FileReads::stopped() const
{
    return m_shared->quitting;
}

bool FileReads::waitUnlessStopped(std::chrono::milliseconds duration) const
{
    std::unique_lock lock(m_shared->waitLock);
    return m_shared->quit.wait_for(lock, duration, [this] { return m_shared->quitting.load(); });
}

int FileReads::underWay() const
{
    return m_shared->running;
}

FileReadPool::FileReadPool(FileReads &reads, int maxThreads)
    : m_owner(reads.m_shared)
    , m_state(std::make_shared<State>())
{
    m_state->threads->setMaxThreadCount(std::max(1, maxThreads));
    QMutexLocker lock(&m_owner->lock);
    if (m_owner->quitting)
        m_state->stop = true;
    std::erase_if(m_owner->live, [](const auto &pool) { return pool.expired(); });
    m_owner->live.push_back(m_state);
}

FileReadPool::~FileReadPool()
{
    m_state->stop = true;
    m_state->threads->clear();
    QMutexLocker lock(&m_owner->lock);
    // A pool whose threads are all idle goes now (its wait is for threads that are only
    // waiting for work); one still reading stays until the process ends.
    if (m_state->threads->activeThreadCount() == 0) {
        lock.unlock();
        delete m_state->threads;
        m_state->threads = nullptr;
        return;
    }
    m_owner->retired.push_back(m_state);
}

void FileReadPool::start(Work work)
{
    if (m_state->stop)
        return;
    m_state->threads->start([owner = m_owner, state = m_state, work = std::move(work)] {
        if (state->stop)
            return;
        ++owner->running;
        work(state->stop);
        --owner->running;
    });
}

} // namespace pelmora
