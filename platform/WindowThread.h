// The window thread as the core sees it: a queue of posted messages and a
// way to process what is pending. The window (Qt) implements it with queued
// events and QCoreApplication::processEvents(); the command-line tool and the
// tests use QueuedWindowThread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

struct WindowMessage {
    std::uint32_t number = 0;     // e.g. 0x8001..0x8003 from the device layer's event thread
    std::uintptr_t wparam = 0;
    std::uintptr_t lparam = 0;
};

class WindowThread {
public:
    using Procedure = std::function<void(const WindowMessage&)>;

    virtual ~WindowThread() = default;

    // Any thread. The message is handed to the procedure later, on the window
    // thread, by processPendingMessages() (or the window's own event loop).
    virtual void postMessage(const WindowMessage& message) = 0;

    // Window thread only. Handles everything pending (posted messages and, in
    // the window, repaints and timer ticks) and returns.
    virtual void processPendingMessages() = 0;

    // Window thread only; set before anything posts. Messages posted while no
    // procedure is set are dropped when processed.
    void setProcedure(Procedure procedure) { procedure_ = std::move(procedure); }

protected:
    void dispatch(const WindowMessage& message)
    {
        if (procedure_) procedure_(message);
    }

private:
    Procedure procedure_;
};

// A plain thread-safe queue; used by the command-line tool and the tests.
class QueuedWindowThread final : public WindowThread {
public:
    void postMessage(const WindowMessage& message) override
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(message);
    }

    void processPendingMessages() override
    {
        for (;;) {
            WindowMessage m;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return;
                m = queue_.front();
                queue_.pop_front();
            }
            dispatch(m);
        }
    }

    std::size_t pendingCount() const
    {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    mutable std::mutex mutex_;
    std::deque<WindowMessage> queue_;
};

}  // namespace platform
