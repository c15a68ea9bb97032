#include "platform/FileReads.h"

#include <QMutex>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace pelmora {

bool waitUnlessStopped(const std::stop_token &stop, std::chrono::milliseconds duration)
{
    // Nothing else waits on these: the stop's own wake-up ends the wait.
    std::mutex lock;
    std::condition_variable_any woken;
    std::unique_lock held(lock);
    woken.wait_for(held, stop, duration, [] { return false; });
    return stop.stop_requested();
}

struct FileReadPool::State {
    Stop stop{false};
    // Never deleted while a read may run on it: deleting waits for its threads. A pool let
    // go with reads under way is kept in its owner's `retired` (and its idle threads expire).
    QThreadPool *threads = new QThreadPool;
};

struct FileReads::Shared {
    std::atomic<int> running{0};
    std::stop_source quit;

    QMutex lock; // the two lists
    std::vector<std::weak_ptr<FileReadPool::State>> live;
    std::vector<std::shared_ptr<FileReadPool::State>> retired;
};

FileReads::FileReads() : m_shared(std::make_shared<Shared>()) {}

FileReads::~FileReads() = default;

void FileReads::stop()
{
    m_shared->quit.request_stop();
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
    return m_shared->quit.stop_requested();
}

bool FileReads::waitUnlessStopped(std::chrono::milliseconds duration) const
{
    return pelmora::waitUnlessStopped(m_shared->quit.get_token(), duration);
}

std::stop_token FileReads::stopToken() const
{
    return m_shared->quit.get_token();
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
    if (m_owner->quit.stop_requested())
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
