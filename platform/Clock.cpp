/*
 * Reads the steady clock in two units and sleeps the calling thread on request. Both readings cut
 * the same time line, so 1999 microseconds read as 1 ms.
 */
#include "Clock.h"

#include <thread>

namespace platform {

Millis SteadyClock::now() const
{
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyClock::sleepFor(Millis duration)
{
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

Micros SteadyClock::nowMicros() const
{
    return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyClock::sleepForMicros(Micros duration)
{
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

}  // namespace platform
