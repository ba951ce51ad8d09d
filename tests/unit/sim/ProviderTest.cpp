// The emulated FT232R as the device layer sees it: enumeration, handles,
// the port namespace, event notification and the registry.
#include "SimHost.h"

#include "platform/EventObject.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

using simtest::SimHost;
using namespace usb;

TEST(VirtualProvider, ListsEveryBoardWithItsIdentity)
{
    // Further boards count up from the given serial number with carry, so QV7A0009 is followed by
    // QV7A0010. The board's own serial number rises as well, from 70412 to 70413.
    SimHost host("devices=2,usb-serial=QV7A0009,description=QV7 USB");
    std::uint32_t count = 0;
    ASSERT_EQ(host.provider->FT_CreateDeviceInfoList(&count), FT_OK);
    // Must be fatal: the array below has room for exactly two nodes.
    ASSERT_EQ(count, 2u);
    FT_DEVICE_LIST_INFO_NODE nodes[2];
    ASSERT_EQ(host.provider->FT_GetDeviceInfoList(nodes, &count), FT_OK);
    EXPECT_STREQ(nodes[0].SerialNumber, "QV7A0009");
    EXPECT_STREQ(nodes[1].SerialNumber, "QV7A0010");
    EXPECT_STREQ(nodes[1].Description, "QV7 USB");
    EXPECT_EQ(nodes[0].Type, 5u);
    // The USB vendor ID 0x0403 is in the upper half and the product ID 0x6001 in the lower; type 5
    // above is the FT232R in the D2XX numbering.
    EXPECT_EQ(nodes[0].ID, 0x04036001u);
    EXPECT_EQ(host.provider->device(1).state().boardSerial, 70413u);

    FT_HANDLE h = 0;
    ASSERT_EQ(host.provider->FT_OpenEx("QV7A0010", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    FT_HANDLE again = 0;
    EXPECT_EQ(host.provider->FT_OpenEx("QV7A0010", FT_OPEN_BY_SERIAL_NUMBER, &again), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(host.provider->FT_OpenEx("NOPE", FT_OPEN_BY_SERIAL_NUMBER, &again), FT_DEVICE_NOT_FOUND);
    std::uint32_t type = 0, id = 0;
    char serial[16], description[64];
    ASSERT_EQ(host.provider->FT_GetDeviceInfo(h, &type, &id, serial, description, nullptr), FT_OK);
    EXPECT_STREQ(serial, "QV7A0010");
    EXPECT_STREQ(description, "QV7 USB");
    count = 2;
    // The list is built again after the open, so that the node shows the open flag in bit 0 and
    // the handle.
    host.provider->FT_CreateDeviceInfoList(&count);
    host.provider->FT_GetDeviceInfoList(nodes, &count);
    EXPECT_EQ(nodes[1].Flags & 1u, 1u) << "open";
    EXPECT_EQ(nodes[1].ftHandle, h);

    ASSERT_EQ(host.provider->FT_Close(h), FT_OK);
    std::uint32_t rx = 0;
    EXPECT_EQ(host.provider->FT_GetQueueStatus(h, &rx), FT_INVALID_HANDLE);
    EXPECT_EQ(host.provider->FT_Close(h), FT_INVALID_HANDLE);
}

TEST(VirtualProvider, RefusesBadSettings)
{
    SimHost host;
    // The handle is valid, so each refusal below comes from the value passed and not from the
    // handle.
    host.open();
    EXPECT_EQ(host.provider->FT_SetBaudRate(host.handle, 0), FT_INVALID_BAUD_RATE);
    EXPECT_EQ(host.provider->FT_SetDataCharacteristics(host.handle, 6, 0, 0), FT_INVALID_PARAMETER);
    // D2XX codes one stop bit as 0 and two as 2, so 1 is no valid code. Likewise 0x0300 below
    // mixes the RTS/CTS and DTR/DSR bits, and purge mask 4 names neither the receive (1) nor the
    // transmit (2) buffer.
    EXPECT_EQ(host.provider->FT_SetDataCharacteristics(host.handle, 8, 1, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(host.provider->FT_SetFlowControl(host.handle, 0x0300, 0, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(host.provider->FT_SetLatencyTimer(host.handle, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(host.provider->FT_Purge(host.handle, 4), FT_INVALID_PARAMETER);
    std::uint32_t modem = 0;
    EXPECT_EQ(host.provider->FT_GetModemStatus(host.handle, &modem), FT_OK);
    // 0x10 is CTS and 0x20 is DSR; both are expected to be active.
    EXPECT_EQ(modem & 0x30u, 0x30u);
}

TEST(VirtualProvider, SignalsTheEventObjectOnReceivedBytes)
{
    SimHost host;
    host.open();
    platform::EventObject event;
    ASSERT_EQ(host.provider->FT_SetEventNotification(host.handle, FT_EVENT_RXCHAR, &event), FT_OK);
    host.writeText("253?\r");
    std::uint32_t rx = 0, tx = 0, ev = 0;
    ASSERT_EQ(host.provider->FT_GetStatus(host.handle, &rx, &tx, &ev), FT_OK);
    EXPECT_EQ(tx, 5u) << "nothing has left the chip yet";
    // A wait of 0 ms only polls. The emulated clock has not moved since the write, so no reply can
    // have come yet.
    EXPECT_FALSE(event.wait(std::chrono::milliseconds(0)));
    host.clock.advance(platform::Millis{20});
    ASSERT_EQ(host.provider->FT_GetStatus(host.handle, &rx, &tx, &ev), FT_OK);
    EXPECT_EQ(rx, 14u);
    EXPECT_EQ(tx, 0u);
    EXPECT_EQ(ev, FT_EVENT_RXCHAR);
    EXPECT_TRUE(event.wait(std::chrono::milliseconds(0)));
}

TEST(VirtualProvider, ReadWaitsOnlyUpToItsTimeout)
{
    SimHost host("no-pacing");
    host.open();
    std::uint8_t buf[64];
    std::uint32_t got = 99;
    ASSERT_EQ(host.provider->FT_Read(host.handle, buf, 10, &got), FT_OK);
    EXPECT_EQ(got, 0u) << "no time-out set: answers at once";
    ASSERT_EQ(host.provider->FT_SetTimeouts(host.handle, 300, 300), FT_OK);
    const auto start = host.clock.now();
    host.writeText("253?\r");
    // Asks for 20 bytes when only 14 will come, so the read must run its full 300 ms and then
    // return the partial data with FT_OK.
    ASSERT_EQ(host.provider->FT_Read(host.handle, buf, 20, &got), FT_OK);
    EXPECT_EQ(got, 14u);
    EXPECT_GE((host.clock.now() - start).count(), 300);
}

}  // namespace
