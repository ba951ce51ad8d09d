/*
 * Checks that the simulated clock moves only by the waits it is given, and the real one at least
 * as far.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(SimulatedClock, OnlyWaitingMovesTime)
{
    SimulatedClock clock(Millis{5});
    EXPECT_EQ(clock.now(), Millis{5});
    clock.sleepFor(Millis{20});
    // A negative wait is ignored: 5 + 20 stays 25.
    clock.sleepFor(Millis{-3});
    EXPECT_EQ(clock.now(), Millis{25});
}

TEST(SteadyClock, SleepLetsTimePass)
{
    SteadyClock clock;
    const auto start = clock.now();
    clock.sleepFor(Millis{2});
    EXPECT_GE(clock.now() - start, Millis{2});
}
