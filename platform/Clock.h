// The injected millisecond clock: every wait of the updater, the device layer
// and the virtual board goes through one of these.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

using Millis = std::chrono::milliseconds;

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary origin; never goes backwards.
    // May be called from any thread.
    virtual Millis now() const = 0;

    // Lets at least `duration` pass. The steady clock sleeps the calling
    // thread; the simulated clock advances its time and returns at once.
    // A zero or negative duration returns at once.
    virtual void sleepFor(Millis duration) = 0;
};

// Production clock: std::chrono::steady_clock, waits really sleep.
class SteadyClock final : public Clock {
public:
    Millis now() const override;
    void sleepFor(Millis duration) override;
};

// Test clock: time only moves when someone waits (or a test advances it),
// so a whole board dialogue runs in microseconds and identically every time.
// Thread-safe: time is an atomic counter.
class SimulatedClock final : public Clock {
public:
    explicit SimulatedClock(Millis start = Millis{1000}) : ms_(start.count()) {}
    Millis now() const override { return Millis{ms_.load()}; }
    void sleepFor(Millis duration) override { advance(duration); }
    void advance(Millis duration)
    {
        if (duration.count() > 0) ms_ += duration.count();
    }

private:
    std::atomic<std::int64_t> ms_;
};

}  // namespace platform
