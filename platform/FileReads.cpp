#include "platform/FileReads.h"

#include <QMutex>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace pelmora {

namespace {

std::atomic<int> g_running{0};
std::atomic<bool> g_quitting{false};
// Wakes the waits of waitUnlessFileReadsStop() at quit.
std::mutex g_waitLock;
std::condition_variable g_quit;

} // namespace

struct FileReadPool::State {
    Stop stop{false};
    // Never deleted while a read may run on it: deleting waits for its threads. A pool let
    // go with reads under way is kept in `retired` (and its idle threads expire).
    QThreadPool *threads = new QThreadPool;
};

namespace {

QMutex g_lock;
std::vector<std::weak_ptr<FileReadPool::State>> &live()
{
    static std::vector<std::weak_ptr<FileReadPool::State>> pools;
    return pools;
}
std::vector<std::shared_ptr<FileReadPool::State>> &retired()
{
    static std::vector<std::shared_ptr<FileReadPool::State>> pools;
    return pools;
}

} // namespace

FileReadPool::FileReadPool(int maxThreads) : m_state(std::make_shared<State>())
{
    m_state->threads->setMaxThreadCount(std::max(1, maxThreads));
    QMutexLocker lock(&g_lock);
    if (g_quitting)
        m_state->stop = true;
    std::erase_if(live(), [](const auto &pool) { return pool.expired(); });
    live().push_back(m_state);
}

FileReadPool::~FileReadPool()
{
    m_state->stop = true;
    m_state->threads->clear();
    QMutexLocker lock(&g_lock);
    // A pool whose threads are all idle goes now (its wait is for threads that are only
    // waiting for work); one still reading stays until the process ends.
    if (m_state->threads->activeThreadCount() == 0) {
        lock.unlock();
        delete m_state->threads;
        m_state->threads = nullptr;
        return;
    }
    retired().push_back(m_state);
}

void FileReadPool::start(Work work)
{
    if (m_state->stop)
        return;
    m_state->threads->start([state = m_state, work = std::move(work)] {
        if (state->stop)
            return;
        ++g_running;
        work(state->stop);
        --g_running;
    });
}

void stopFileReads()
{
    {
        std::lock_guard wait(g_waitLock);
        g_quitting = true;
    }
    g_quit.notify_all();
    QMutexLocker lock(&g_lock);
    for (const auto &pool : live()) {
        if (const auto state = pool.lock()) {
            state->stop = true;
            state->threads->clear();
        }
    }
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

int fileReadsUnderWay()
{
    return g_running;
}

} // namespace pelmora
