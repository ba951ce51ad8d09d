// The injected millisecond clock: every wait of the updater, the device layer
// and the virtual board goes through one of these.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

using Millis = std::chrono::milliseconds;
using Micros = std::chrono::microseconds;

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

    // The same time line to the microsecond: now() is nowMicros() cut down
    // to whole milliseconds. The device layer's providers time bytes on the
    // line with it; the protocol's deadlines stay in milliseconds.
    virtual Micros nowMicros() const = 0;
    // Lets at least `duration` pass, to the microsecond as far as the clock
    // can (the steady clock: as far as the system's sleep can).
    virtual void sleepForMicros(Micros duration) = 0;
};

// Production clock: std::chrono::steady_clock, waits really sleep.
class SteadyClock final : public Clock {
public:
    Millis now() const override;
    void sleepFor(Millis duration) override;
    Micros nowMicros() const override;
    void sleepForMicros(Micros duration) override;
};

// Test clock: time only moves when someone waits (or a test advances it),
// so a whole board dialogue runs in microseconds and identically every time.
// Thread-safe: time is an atomic counter of microseconds.
class SimulatedClock final : public Clock {
public:
    explicit SimulatedClock(Millis start = Millis{1000}) : us_(Micros{start}.count()) {}
    Millis now() const override { return std::chrono::duration_cast<Millis>(nowMicros()); }
    void sleepFor(Millis duration) override { advance(duration); }
    Micros nowMicros() const override { return Micros{us_.load()}; }
    void sleepForMicros(Micros duration) override { advance(duration); }
    void advance(Micros duration)
    {
        if (duration.count() > 0) us_ += duration.count();
    }

private:
    std::atomic<std::int64_t> us_;
};

}  // namespace platform
