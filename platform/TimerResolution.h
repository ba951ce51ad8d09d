// The system timer's resolution while the program runs. The waits of the
// line protocol sleep in steps of 1 to 5 ms; Windows rounds a sleep up to its
// timer period, 15.6 ms unless a program asks for less, which would stretch
// every short wait threefold. The POSIX systems sleep to the requested time
// already, so there this does nothing.
#pragma once

namespace platform {

// Asks for a 1 ms timer period for as long as the object lives (one, in a
// program's main). Never throws; a refused request leaves the default.
class FineTimerResolution {
public:
    FineTimerResolution();
    ~FineTimerResolution();
    FineTimerResolution(const FineTimerResolution&) = delete;
    FineTimerResolution& operator=(const FineTimerResolution&) = delete;

private:
    [[maybe_unused]] bool granted_ = false;  // used by the Windows implementation only
};

}  // namespace platform
