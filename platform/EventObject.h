// An auto-reset event: signal() from any thread wakes one wait (or the next
// one, if nobody waits yet). Stands in for the system event object that the
// FTDI library signals on receive / modem-status events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class EventObject {
public:
    void signal()
    {
        {
            std::lock_guard lock(mutex_);
            signalled_ = true;
        }
        cv_.notify_one();
    }

    // Waits up to `timeout` of real time; true when signalled (and resets it).
    bool wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        const bool got = cv_.wait_for(lock, timeout, [this] { return signalled_; });
        signalled_ = false;
        return got;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace platform
