#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

class QThreadPool;

namespace pelmora {

// The program's reads of the user's files (thumbnails, previews): how many are running, and
// whether the program quits. Such a read may take minutes (a broken PDF of gigabytes) or
// never end (a file on a network mount that stopped answering), so nothing ever waits for
// one: the program quits without the reads still under way (underWay()). One is made at
// start and handed to whatever reads or copies; a test makes its own. Stopped from the GUI
// thread; read from any thread. What the reads share lives as long as the last of them, so
// the owner may go before a read that never ends.
class FileReads {
public:
    FileReads();
    ~FileReads();
    FileReads(const FileReads &) = delete;
    FileReads &operator=(const FileReads &) = delete;

    // At quit: every read is told to stop (its flag turns true), and none begins any more.
    void stop();
    // Whether stop() was called: the program quits.
    bool stopped() const;
    // Waits `duration` (a worker waiting for a file that another program writes), or less:
    // true, at once, when the program quits meanwhile or had begun to.
    bool waitUnlessStopped(std::chrono::milliseconds duration) const;
    // How many reads are running (begun and not ended), in every pool of this owner.
    int underWay() const;
    // The quit as the long file jobs handed it see it (a copy of gigabytes, a wait for a file
    // another program writes): stop() stops it, and nothing else does. Copies share it.
    std::stop_token stopToken() const;

    struct Shared; // with the pools and their reads

private:
    friend class FileReadPool;
    std::shared_ptr<Shared> m_shared;
};

// Threads that read the user's files for one user of them (the thumbnails, the previews). A
// read holds what it uses itself (copies, shared state) and looks at its stop flag as it goes.
// Used from the GUI thread; the flags are read from any thread.
class FileReadPool {
public:
    using Stop = std::atomic<bool>;
    using Work = std::function<void(const Stop &stop)>;

    FileReadPool(FileReads &reads, int maxThreads);
    // Tells its reads to stop and drops those not begun; returns at once. Threads still
    // reading end on their own, after this.
    ~FileReadPool();
    FileReadPool(const FileReadPool &) = delete;
    FileReadPool &operator=(const FileReadPool &) = delete;

    // Runs `work` on one of the pool's threads, at most `maxThreads` at a time, in order.
    // `stop` turns true when the pool goes or the program quits.
    void start(Work work);

    struct State; // shared with the reads and with FileReads::stop()

private:
    std::shared_ptr<FileReads::Shared> m_owner;
    std::shared_ptr<State> m_state;
};

// Waits `duration`, or less: true, at once, when `stop` is stopped meanwhile or was already.
// A token that cannot be stopped waits the whole time.
bool waitUnlessStopped(const std::stop_token &stop, std::chrono::milliseconds duration);

} // namespace pelmora
