// The fake provider is what every device-layer and protocol test stands on,
// so its scripting has to behave like the library it imitates.
#include "tests/support/FakeFtdi.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace usb;
using platform::Millis;

namespace {
// Builds the expected entries for writes() from plain literals; the string_view leaves out the
// literal's terminating zero, so sizes match the bytes sent.
FakeFtdi::Bytes bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Checks with EXPECT because gtest's ASSERT macros can only return from void functions; after a
// failed open the test goes on with whatever handle is in h, 0 at the start.
FT_HANDLE openSerial(FakeFtdi& fake, const std::string& serial)
{
    FT_HANDLE h = 0;
    EXPECT_EQ(fake.FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    return h;
}
}  // namespace

TEST(FakeFtdi, ListsAndOpensDevicesLikeTheLibrary)
{
    FakeFtdi fake;
    fake.addDevice({"QV7A", "QV7 Board", 5, 0x04036001, 0x11, 0});
    fake.addDevice({"0123456789ABCDEF", "Other", 0, 0x04036010, 0x12, 2});

    std::uint32_t count = 0;
    ASSERT_EQ(fake.FT_CreateDeviceInfoList(&count), FT_OK);
    EXPECT_EQ(count, 2u);
    FT_DEVICE_LIST_INFO_NODE nodes[2];
    // count still holds the 2 from the call before, which is also the room in nodes.
    ASSERT_EQ(fake.FT_GetDeviceInfoList(nodes, &count), FT_OK);
    EXPECT_STREQ(nodes[0].SerialNumber, "QV7A");
    EXPECT_STREQ(nodes[0].Description, "QV7 Board");
    EXPECT_EQ(nodes[1].ID, 0x04036010u);
    EXPECT_EQ(nodes[1].Flags, 2u);
    // A 16-byte serial fills its field without a terminating zero.
    EXPECT_EQ(std::string(nodes[1].SerialNumber, 16), "0123456789ABCDEF");

    FT_HANDLE h = 0;
    EXPECT_EQ(fake.FT_OpenEx("NOPE", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_DEVICE_NOT_FOUND);
    // Opening by description must mark the device open under its serial, which is how isOpen looks
    // it up.
    EXPECT_EQ(fake.FT_OpenEx("QV7 Board", FT_OPEN_BY_DESCRIPTION, &h), FT_OK);
    EXPECT_TRUE(fake.isOpen("QV7A"));
    FT_HANDLE second = 0;
    // A device that is already open answers differently from an unknown one: FT_DEVICE_NOT_OPENED
    // here, FT_DEVICE_NOT_FOUND for "NOPE" above.
    EXPECT_EQ(fake.FT_OpenEx("QV7A", FT_OPEN_BY_SERIAL_NUMBER, &second), FT_DEVICE_NOT_OPENED);

    std::uint32_t type = 0, id = 0;
    char serial[16], description[64];
    ASSERT_EQ(fake.FT_GetDeviceInfo(h, &type, &id, serial, description, nullptr), FT_OK);
    EXPECT_EQ(type, 5u);
    EXPECT_STREQ(description, "QV7 Board");

    EXPECT_EQ(fake.FT_Close(h), FT_OK);
    // h keeps its old value after the close, so this call and the reset below show that a stale
    // handle is refused.
    EXPECT_EQ(fake.FT_Close(h), FT_INVALID_HANDLE);
    EXPECT_EQ(fake.FT_ResetDevice(h), FT_INVALID_HANDLE);
    EXPECT_EQ(fake.openHandleCount(), 0u);
}

TEST(FakeFtdi, ScriptedFailuresCountDownAndAreRecorded)
{
    FakeFtdi fake;
    fake.addDevice({"QV7A", "QV7 Board"});
    const FT_HANDLE h = openSerial(fake, "QV7A");

    // The third argument limits the failure to two calls: resets one and two answer FT_IO_ERROR,
    // the third FT_OK.
    fake.failWith("FT_ResetDevice", FT_IO_ERROR, 2);
    fake.failWith("FT_SetBaudRate", FT_INVALID_BAUD_RATE);
    EXPECT_EQ(fake.FT_ResetDevice(h), FT_IO_ERROR);
    EXPECT_EQ(fake.FT_ResetDevice(h), FT_IO_ERROR);
    EXPECT_EQ(fake.FT_ResetDevice(h), FT_OK);
    EXPECT_EQ(fake.FT_SetBaudRate(h, 57600), FT_INVALID_BAUD_RATE);
    EXPECT_EQ(fake.lineSettings().baud, 0u) << "a failed call has no effect";
    // Scripting FT_OK for the same function takes the failure back, so the same rate is now
    // accepted and stored.
    fake.failWith("FT_SetBaudRate", FT_OK);
    EXPECT_EQ(fake.FT_SetBaudRate(h, 57600), FT_OK);
    EXPECT_EQ(fake.lineSettings().baud, 57600u);

    const auto calls = fake.calls();
    // One open, three resets and two baud calls make six records: index 0 is the open, 1 to 3 are
    // the resets, 4 and 5 the baud calls. Failed calls count as well.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].text(), "FT_OpenEx(\"QV7A\",1)");
    EXPECT_EQ(calls[1].status, FT_IO_ERROR);
    EXPECT_EQ(calls[3].status, FT_OK);
    EXPECT_EQ(calls[4].status, FT_INVALID_BAUD_RATE);
    EXPECT_EQ(fake.callTexts("FT_SetBaudRate"), (std::vector<std::string>{"FT_SetBaudRate(57600)", "FT_SetBaudRate(57600)"}));
    EXPECT_EQ(fake.callCount("FT_ResetDevice"), 3);
}

TEST(FakeFtdi, BytesArriveOnTheClockAndPurgeDropsOnlyArrivedOnes)
{
    platform::SimulatedClock clock(Millis{1000});
    FakeFtdi fake(&clock);
    fake.addDevice({"QV7A", "QV7 Board"});
    const FT_HANDLE h = openSerial(fake, "QV7A");

    // Scheduled out of time order on purpose: "late" is queued first but due last, so the reads
    // below show that bytes come out by arrival time.
    fake.deliverAt(Millis{1020}, "late");
    fake.deliver("now");
    fake.deliverAfter(Millis{10}, "mid");  // at 1010, between the two
    // Starts at a value no check expects, so a call that leaves it untouched cannot pass.
    std::uint32_t rx = 99;
    ASSERT_EQ(fake.FT_GetQueueStatus(h, &rx), FT_OK);
    EXPECT_EQ(rx, 3u);

    // The clock reaches 1010, exactly when "mid" is due, so bytes count as arrived at their own
    // time: 3 + 3 = 6.
    clock.advance(Millis{10});
    ASSERT_EQ(fake.FT_GetQueueStatus(h, &rx), FT_OK);
    EXPECT_EQ(rx, 6u);
    char buf[16] = {};
    std::uint32_t got = 0;
    ASSERT_EQ(fake.FT_Read(h, buf, sizeof buf, &got), FT_OK);
    EXPECT_EQ(std::string(buf, got), "nowmid");

    // "x" arrives at once, at 1010, and the purge drops it; the 4 bytes of "late", due at 1020,
    // must stay queued and be readable after the next advance.
    fake.deliver("x");
    ASSERT_EQ(fake.FT_Purge(h, FT_PURGE_RX), FT_OK);
    EXPECT_EQ(fake.arrivedCount(), 0u);
    EXPECT_EQ(fake.queuedCount(), 4u);
    clock.advance(Millis{10});
    ASSERT_EQ(fake.FT_Read(h, buf, sizeof buf, &got), FT_OK);
    EXPECT_EQ(std::string(buf, got), "late");
}

TEST(FakeFtdi, ResponderAnswersWritesAndWriteBoundariesAreKept)
{
    FakeFtdi fake;
    fake.addDevice({"QV7A", "QV7 Board"});
    const FT_HANDLE h = openSerial(fake, "QV7A");
    // The responder sees whole lines without their CR, however the writes were cut; an empty
    // string means no reply.
    fake.setResponder(FakeFtdi::lineResponder([](const std::string& line) {
        return line == "253?" ? std::string("253=1\r") : std::string();
    }));

    std::uint32_t n = 0;
    ASSERT_EQ(fake.FT_Write(h, "25", 2, &n), FT_OK);
    EXPECT_EQ(fake.arrivedCount(), 0u) << "no reply before the CR";
    // Completes "253?" from the two writes and adds a second line, "1?", which gets no answer, so
    // one reply is waiting afterwards.
    ASSERT_EQ(fake.FT_Write(h, "3?\r1?\r", 6, &n), FT_OK);
    // The failing write must be neither kept nor answered. A second reply would make 12 bytes,
    // which still fit into buf, so the read below would show it.
    fake.failWith("FT_Write", FT_IO_ERROR, 1);
    EXPECT_EQ(fake.FT_Write(h, "253?\r", 5, &n), FT_IO_ERROR);

    EXPECT_EQ(fake.writes(), (std::vector<FakeFtdi::Bytes>{bytes("25"), bytes("3?\r1?\r")}));
    EXPECT_EQ(fake.writtenText(), "253?\r1?\r");
    char buf[16];
    std::uint32_t got = 0;
    ASSERT_EQ(fake.FT_Read(h, buf, sizeof buf, &got), FT_OK);
    EXPECT_EQ(std::string(buf, got), "253=1\r");
}

TEST(FakeFtdi, PortProbeChangesWhileADeviceIsOpenAndEventsCanBeSignalled)
{
    FakeFtdi fake;
    fake.addDevice({"QV7A", "QV7 Board"});
    fake.setProbeResult(3, 0);
    // Port 4 gets a result just for the time a device is open; before the open and after the close
    // it answers 2, as does port 7, which has no script at all.
    fake.setProbeResultWhileOpen(4, 5);
    EXPECT_EQ(fake.portName(9), "COM9");
    // Windows opens ports from COM10 up only through the device namespace prefix, so the name
    // changes form between 9 and 10.
    EXPECT_EQ(fake.portName(10), "\\\\.\\COM10");
    EXPECT_EQ(fake.probePort(3), 0);
    EXPECT_EQ(fake.probePort(4), 2);

    const FT_HANDLE h = openSerial(fake, "QV7A");
    EXPECT_EQ(fake.probePort(4), 5);
    EXPECT_EQ(fake.probePort(7), 2);

    platform::EventObject event;
    // No event has been registered yet, so there is nothing to signal.
    EXPECT_FALSE(fake.signalEvent());
    ASSERT_EQ(fake.FT_SetEventNotification(h, FT_EVENT_RXCHAR, &event), FT_OK);
    fake.deliver("a");
    // A zero timeout only polls: the signal must already be set when deliver returns.
    EXPECT_TRUE(event.wait(Millis{0})) << "arriving bytes signal an RXCHAR notification";
    EXPECT_TRUE(fake.signalEvent());
    EXPECT_TRUE(event.wait(Millis{0}));

    fake.setTxQueueCount(7);
    std::uint32_t rx = 0, tx = 0, word = 0;
    ASSERT_EQ(fake.FT_GetStatus(h, &rx, &tx, &word), FT_OK);
    // The "a" delivered above has not been read, so it still counts; the transmit count is simply
    // the scripted 7.
    EXPECT_EQ(rx, 1u);
    EXPECT_EQ(tx, 7u);

    ASSERT_EQ(fake.FT_Close(h), FT_OK);
    EXPECT_EQ(fake.probePort(4), 2);
}
