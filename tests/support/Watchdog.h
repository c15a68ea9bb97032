#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Runs `rescue` on a thread of its own unless disarmed (or destroyed) within `bound`. A test
// that holds a peer still around a call sets one to free the peer: a call that waits for the
// peer then fails the test (fired() is true) instead of hanging it.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds bound, std::function<void()> rescue)
        : m_thread([this, bound, rescue = std::move(rescue)] {
              std::unique_lock lock(m_mutex);
              if (m_wake.wait_for(lock, bound, [this] { return m_disarmed; }))
                  return;
              m_fired = true;
              lock.unlock();
              rescue();
          })
    {
    }
    ~Watchdog()
    {
        disarm();
        m_thread.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    void disarm()
    {
        {
            std::lock_guard lock(m_mutex);
            m_disarmed = true;
        }
        m_wake.notify_all();
    }
    bool fired() const
    {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_disarmed = false;
    bool m_fired = false;
    std::thread m_thread; // last: it starts once the rest is there
};
