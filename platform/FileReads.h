#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QThreadPool;

namespace pelmora {

// Threads that read the user's files: thumbnails, previews. Such a read may take minutes (a
// broken PDF of gigabytes) or never end (a file on a network mount that stopped answering),
// so nothing ever waits for one: a read holds what it uses itself (copies, shared state),
// looks at its stop flag as it goes, and the program quits without the reads still under
// way (fileReadsUnderWay()). Used from the GUI thread; the flags are read from any thread.
class FileReadPool {
public:
    using Stop = std::atomic<bool>;
    using Work = std::function<void(const Stop &stop)>;

    explicit FileReadPool(int maxThreads);
    // Tells its reads to stop and drops those not begun; returns at once. Threads still
    // reading end on their own, after this.
    ~FileReadPool();
    FileReadPool(const FileReadPool &) = delete;
    FileReadPool &operator=(const FileReadPool &) = delete;

    // Runs `work` on one of the pool's threads, at most `maxThreads` at a time, in order.
    // `stop` turns true when the pool goes or the program quits.
    void start(Work work);

    struct State; // shared with the reads and with stopFileReads()

private:
    std::shared_ptr<State> m_state;
};

// At quit: every read is told to stop (its flag turns true), and none begins any more.
void stopFileReads();
// Whether stopFileReads() was called: the program quits.
bool fileReadsStopped();
// Waits `duration` (a worker waiting for a file that another program writes), or less: true,
// at once, when the program quits meanwhile or had begun to.
bool waitUnlessFileReadsStop(std::chrono::milliseconds duration);
// How many reads are running (begun and not ended), in every pool.
int fileReadsUnderWay();

} // namespace pelmora
