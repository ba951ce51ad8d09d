// qv7_com's device tables and the opening of one device.
#include "board/qv7_com.h"
#include "platform/Clock.h"
#include "platform/WindowThread.h"
#include "tests/support/FakeFtdi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using testsupport::FakeDevice;
using testsupport::FakeFtdi;

// The serial number of the i-th fake device ("S" + i).
std::string serial(int i) { return std::string("S").append(std::to_string(i)); }

// A fake whose FT_OpenEx fails on its n-th call (1-based) only.
class NthOpenFails : public FakeFtdi {
public:
    // Arms a single failure just before passing the call on, so the refusal comes from the base
    // fake and the following opens work again.
    usb::FT_STATUS FT_OpenEx(const std::string& arg, std::uint32_t flags, usb::FT_HANDLE* handle) override
    {
        if (++opens == failingOpen) failWith("FT_OpenEx", usb::FT_DEVICE_NOT_OPENED, 1);
        return FakeFtdi::FT_OpenEx(arg, flags, handle);
    }
    // 0 means no open fails, because opens is already 1 when the first comparison is made.
    int failingOpen = 0;
    // Counts over the whole life of the fake and is not reset by clearRecord. A test that relies
    // on the position of an open needs a new fake.
    int opens = 0;
};

class DeviceTables : public ::testing::Test {
protected:
    std::vector<FakeDevice> devices(int n)
    {
        std::vector<FakeDevice> list;
        for (int i = 0; i < n; ++i) list.push_back({serial(i), std::string("Device ").append(std::to_string(i))});
        return list;
    }

    // The order of these members matters: com is built from the four before it, so it must be
    // declared last.
    platform::SimulatedClock clock;
    std::shared_ptr<NthOpenFails> fake = std::make_shared<NthOpenFails>();
    platform::QueuedWindowThread window;
    board::ErrorTally tally;
    board::qv7_com com{fake, clock, window, tally};
};

TEST_F(DeviceTables, EnumerationFillsTheTablesByIndex)
{
    struct Case {
        int devices;
        std::uint32_t count;
        int filled;
    };
    // The lists only grow from case to case. Entries past the filled part are expected to be
    // empty, and no earlier case has written to them; a shorter list after a longer one would need
    // other expectations. With 20 devices the count stays 20 while the tables stop at 16.
    for (const Case& c : std::vector<Case>{{0, 0, 0}, {1, 1, 1}, {3, 3, 3}, {16, 16, 16}, {20, 20, 16}}) {
        fake->setDevices(devices(c.devices));
        // Set by hand, without a device being open, to show that a new enumeration clears the
        // flag.
        com.Connected = true;
        EXPECT_EQ(com.createDeviceList(), "") << c.devices;
        EXPECT_FALSE(com.Connected);
        EXPECT_NE(com.wrapper(), nullptr);
        EXPECT_EQ(com.DeviceCount, c.count);
        for (int i = 0; i < board::kTableSize; ++i) {
            EXPECT_EQ(com.SerialTable[i], i < c.filled ? serial(i) : "") << c.devices << " " << i;
            EXPECT_EQ(com.DescriptionTable[i], i < c.filled ? "Device " + std::to_string(i) : "");
        }
    }
    // A list of 0 devices is never asked for.
    fake->setDevices({});
    // Drops the calls of the earlier cases, so the count below is that of this one enumeration.
    fake->clearRecord();
    com.createDeviceList();
    EXPECT_EQ(fake->callCount("FT_GetDeviceInfoList"), 0);
}

TEST_F(DeviceTables, FieldsThatFillTheirWidthKeepEveryCharacter)
{
    // 16 and 64 characters fill the fields exactly and leave no room for a closing zero. Reading
    // has to stop at the width of the field: waiting for a zero would run on, and reserving a
    // place for one would lose the last character.
    const std::string serial16 = "ABCDEFGHIJKLMNOP";
    const std::string description64(64, 'q');
    fake->setDevices({{serial16, description64}, {serial16 + "XYZ", description64 + "more"},
                      {"S\xE9", "Orgel \xC4"}});
    EXPECT_EQ(com.createDeviceList(), "");
    EXPECT_EQ(com.SerialTable[0], serial16);
    EXPECT_EQ(com.DescriptionTable[0], description64);
    EXPECT_EQ(com.SerialTable[1], serial16);  // the chip's field holds 16
    EXPECT_EQ(com.DescriptionTable[1], description64);
    EXPECT_EQ(com.SerialTable[2], "S\u00e9");  // 8-bit text read as Windows-1252
    EXPECT_EQ(com.DescriptionTable[2], "Orgel \u00c4");
}

TEST_F(DeviceTables, FailedEnumerationLeavesNoWrapper)
{
    fake->setDevices(devices(2));
    fake->failWith("FT_CreateDeviceInfoList", usb::FT_IO_ERROR, 1);
    EXPECT_EQ(com.createDeviceList(), "### Failed to create device info list");
    EXPECT_EQ(com.wrapper(), nullptr);

    // Now the second step fails, after the devices have been counted. The status text is the same
    // as for the first step, and the count has to be back at 0, so that it never describes tables
    // that weren't read.
    fake->failWith("FT_GetDeviceInfoList", usb::FT_IO_ERROR, 1);
    EXPECT_EQ(com.createDeviceList(), "### Failed to create device info list");
    EXPECT_EQ(com.wrapper(), nullptr);
    EXPECT_EQ(com.DeviceCount, 0u);
}

TEST_F(DeviceTables, OpeningSequenceAndLineSettings)
{
    fake->setDevices(devices(2));
    ASSERT_EQ(com.createDeviceList(), "");
    fake->clearRecord();
    EXPECT_EQ(com.openDeviceByIndex(1), "USB connected");
    EXPECT_TRUE(com.Connected);
    EXPECT_TRUE(fake->isOpen("S1"));
    std::vector<std::string> calls;
    for (const auto& c : fake->calls()) calls.push_back(c.name + "(" + c.args + ")");
    // The device is opened three times: to see whether it is there, to reset it, and to keep it.
    // The line settings come only after the last open, since the handle used for the reset is
    // closed again. The lists are compared whole, so an extra or reordered call fails the test
    // too.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "FT_OpenEx(\"S1\",1)", "FT_Close()",  // presence test
                         "FT_OpenEx(\"S1\",1)", "FT_ResetDevice()", "FT_Close()",
                         "FT_OpenEx(\"S1\",1)", "FT_SetBaudRate(57600)", "FT_SetDataCharacteristics(8,0,0)",
                         "FT_SetFlowControl(0,0,0)", "FT_SetLatencyTimer(1)",
                     }));
    EXPECT_TRUE(com.latencyTimerSet);
}

TEST_F(DeviceTables, ALatencyTimerTheProviderRefusesIsNoFailure)
{
    fake->setDevices(devices(1));
    ASSERT_EQ(com.createDeviceList(), "");
    // Differs from the 1 ms seen in the normal opening sequence, so the call text below proves
    // that the field is what gets passed on.
    com.latencyTimerMs = 16;
    // No count is given here, unlike the single failures elsewhere. The one recorded call shows
    // that the refused setting isn't tried again.
    fake->failWith("FT_SetLatencyTimer", usb::FT_NOT_SUPPORTED);
    EXPECT_EQ(com.openDeviceByIndex(0), "USB connected");
    EXPECT_TRUE(com.Connected);
    EXPECT_FALSE(com.latencyTimerSet);
    EXPECT_EQ(fake->callTexts("FT_SetLatencyTimer"), std::vector<std::string>{"FT_SetLatencyTimer(16)"});
}

// A serial number is 8-bit text from the chip; every byte of it, the five
// that Windows-1252 leaves unassigned too, must reach FT_OpenEx unchanged.
TEST_F(DeviceTables, SerialNumbersOpenWithTheBytesTheChipGave)
{
    const std::string unassigned = "Q\x81\x8D\x8F\x90\x9D";
    // 0x80 is the euro sign, U+20AC, in Windows-1252. Turning the text back into bytes needs the
    // same table: keeping just the low byte of the code point would give 0xAC and name another
    // device.
    fake->setDevices({{unassigned, "QV7"}, {"S\xE9\x80", "QV7"}});
    ASSERT_EQ(com.createDeviceList(), "");
    for (int index : {0, 1}) {
        EXPECT_EQ(com.openDeviceByIndex(index), "USB connected") << index;
        ASSERT_TRUE(com.Connected);
        // Closes the device and clears the flag by hand, so the second index starts from the same
        // unconnected state as the first.
        com.wrapper()->closeDevice();
        com.Connected = false;
    }
    // Two devices with three opens each.
    EXPECT_EQ(fake->callCount("FT_OpenEx"), 6);
}

TEST_F(DeviceTables, OpeningFailures)
{
    struct Case {
        const char* name;
        int failingOpen;         // which FT_OpenEx fails (0: none)
        bool resetFails;
        std::string status;
        // The state left behind by the failure. Without a wrapper the devices must be enumerated
        // again before another open can work.
        bool wrapperRemains, deviceOpen, connected;
    };
    // The opens are numbered as in the normal sequence: 1 is the presence test, 2 the open for the
    // reset, 3 the open after it. Failures up to the second open drop the wrapper, later ones keep
    // it. After a failed reset the device is still open although Connected is false.
    const std::vector<Case> cases = {
        {"presence refused", 1, false, "### Device not present", false, false, false},
        {"open refused", 2, false, "### Failed to open device", false, false, false},
        {"reset fails", 0, true, "### Reset error", true, true, false},
        {"reopen refused", 3, false, "### Failed to open device", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake restarts the count of opens at 0, and a new qv7_com keeps the state of one
        // failure out of the next case.
        fake = std::make_shared<NthOpenFails>();
        board::qv7_com fresh{fake, clock, window, tally};
        fake->setDevices(devices(1));
        ASSERT_EQ(fresh.createDeviceList(), "");
        fake->failingOpen = c.failingOpen;
        if (c.resetFails) fake->failWith("FT_ResetDevice", usb::FT_IO_ERROR, 1);
        EXPECT_EQ(fresh.openDeviceByIndex(0), c.status);
        EXPECT_EQ(fresh.wrapper() != nullptr, c.wrapperRemains);
        EXPECT_EQ(fake->isOpen("S0"), c.deviceOpen);
        EXPECT_EQ(fresh.Connected, c.connected);
    }
}

TEST_F(DeviceTables, NothingIsOpenedWithoutAWrapperOrOutsideTheFilledEntries)
{
    fake->setDevices(devices(20));
    ASSERT_EQ(com.createDeviceList(), "");
    // Both limits are probed. 16 and 19 are below the device count of 20 but have no table entry,
    // so a check against the count alone would let them through; 20 is just past the count.
    for (int index : {-1, 16, 19, 20, 1000}) {
        fake->clearRecord();
        EXPECT_FALSE(com.openDeviceByIndex(index).empty()) << index;
        EXPECT_EQ(fake->callCount("FT_OpenEx"), 0) << index;
        EXPECT_NE(com.wrapper(), nullptr);
    }
    fake->setDevices(devices(2));
    ASSERT_EQ(com.createDeviceList(), "");
    // Index 2 lies well inside the table of 16, so here only the device count of 2 can refuse it.
    EXPECT_FALSE(com.openDeviceByIndex(2).empty());  // stale entry of the longer list
    EXPECT_EQ(fake->callCount("FT_OpenEx"), 0);

    // Takes the wrapper away while the tables may still hold names, so the open below must be
    // refused for the missing wrapper and not for its index.
    fake->failWith("FT_CreateDeviceInfoList", usb::FT_IO_ERROR, 1);
    ASSERT_NE(com.createDeviceList(), "");
    fake->clearRecord();
    EXPECT_EQ(com.openDeviceByIndex(0), "### No device list");
    EXPECT_FALSE(com.Connected);
    EXPECT_TRUE(fake->calls().empty());
}

}  // namespace
