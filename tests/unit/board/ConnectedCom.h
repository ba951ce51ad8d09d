// A qv7_com connected to one fake device on a simulated clock, opened the
// way the program opens it (enumeration, then openDeviceByIndex). The record
// of the fake is cleared after opening, so tests see only their own calls.
#pragma once

#include "board/qv7_com.h"
#include "platform/Clock.h"
#include "platform/WindowThread.h"
#include "tests/support/FakeFtdi.h"

#include <gtest/gtest.h>

#include <memory>

namespace boardtest {

class ConnectedCom : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake->addDevice({"QV7A0001", "QV7 Sound Engine"});
        ASSERT_EQ(com.createDeviceList(), "");
        ASSERT_EQ(com.openDeviceByIndex(0), "USB connected");
        ASSERT_TRUE(com.Connected);
        fake->clearRecord();
    }

    platform::Millis elapsedSince(platform::Millis start) const { return clock.now() - start; }

    platform::SimulatedClock clock{platform::Millis{1000}};
    std::shared_ptr<testsupport::FakeFtdi> fake = std::make_shared<testsupport::FakeFtdi>(&clock);
    platform::QueuedWindowThread window;
    board::ErrorTally tally;
    board::qv7_com com{fake, clock, window, tally};
};

}  // namespace boardtest
