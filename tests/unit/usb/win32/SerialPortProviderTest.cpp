// The serialport provider on Windows, as far as a machine without FTDI
// cables (wine included) shows it: the COM port namespace, an enumeration
// that only lists what is there, and a given port that does not exist.
#include "usb/providers/SerialPortProvider.h"
#include "usb/providers/win32/ComPorts.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace usb;
using win32_serial::comPortName;
using win32_serial::comPortNumber;

TEST(Win32ComPorts, NamesAndNumbers)
{
    // Windows opens COM1 to COM9 by their plain names; from COM10 on the "\\.\" prefix is needed,
    // so the change falls between 9 and 10.
    EXPECT_EQ(comPortName(1), "COM1");
    EXPECT_EQ(comPortName(9), "COM9");
    EXPECT_EQ(comPortName(10), "\\\\.\\COM10");
    EXPECT_EQ(comPortName(31), "\\\\.\\COM31");

    // Letter case and the prefix do not matter, but digits must follow "COM" right to the end.
    // Seven digits are refused, as is a bare prefix.
    struct Case {
        const char* name;
        std::optional<std::uint32_t> number;
    } cases[] = {
        {"COM3", 3},         {"com7", 7},        {"\\\\.\\COM12", 12}, {"COM", std::nullopt},
        {"COMX", std::nullopt}, {"COM1a", std::nullopt}, {"LPT1", std::nullopt}, {"/dev/ttyS0", std::nullopt},
        {"COM1234567", std::nullopt}, {"\\\\.\\", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(comPortNumber(c.name), c.number) << c.name;
}

TEST(Win32SerialPortProvider, EnumeratesWhatIsThere)
{
    const auto provider = createSerialPortProvider({});
    std::uint32_t count = 99;
    ASSERT_EQ(provider->FT_CreateDeviceInfoList(&count), FT_OK);
    // One node more than counted keeps data() a valid pointer when no cable is there, and leaves
    // room to notice an extra entry.
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count + 1);
    // Goes in as the room in the array and comes back as the number of nodes filled.
    std::uint32_t filled = count + 1;
    ASSERT_EQ(provider->FT_GetDeviceInfoList(nodes.data(), &filled), FT_OK);
    EXPECT_EQ(filled, count);
    for (std::uint32_t i = 0; i < filled; ++i) EXPECT_NE(nodes[i].SerialNumber[0], '\0') << "device " << i;
    // Without a given port the argument is the COM number itself, whether or not such a port
    // exists.
    EXPECT_EQ(provider->portName(4), "COM4");
    EXPECT_EQ(provider->portName(11), "\\\\.\\COM11");
    FT_HANDLE handle = 0;
    EXPECT_EQ(provider->FT_OpenEx("no such cable", FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_FOUND);
    // 7 is none of the ways to open that D2XX defines, so the call is refused as a bad parameter
    // rather than as a missing device.
    EXPECT_EQ(provider->FT_OpenEx("x", 7, &handle), FT_INVALID_PARAMETER);
    std::uint32_t rx = 0;
    EXPECT_EQ(provider->FT_GetQueueStatus(1234, &rx), FT_INVALID_HANDLE);
}

// A given port is handed on (to avrdude) in the device namespace, however
// the user wrote it.
TEST(Win32SerialPortProvider, AGivenPortIsNamedInTheDeviceNamespace)
{
    for (const char* port : {"COM12", "com12", "\\\\.\\COM12"}) {
        SerialPortSetup setup;
        setup.port = port;
        const auto provider = createSerialPortProvider(setup);
        // With a given port the argument is an index instead: 0 is that port and 1 has no name.
        EXPECT_EQ(provider->portName(0), "\\\\.\\COM12") << port;
        EXPECT_EQ(provider->portName(1), "") << port;
    }
}

TEST(Win32SerialPortProvider, RefusesAMissingPort)
{
    // The numbers are high so that a test machine is unlikely to have these ports.
    for (const char* port : {"COM250", "\\\\.\\COM251"}) {
        SerialPortSetup setup;
        setup.port = port;
        const auto provider = createSerialPortProvider(setup);
        std::uint32_t count = 99;
        ASSERT_EQ(provider->FT_CreateDeviceInfoList(&count), FT_OK);
        EXPECT_EQ(count, 0u) << port;
        FT_HANDLE handle = 0;
        EXPECT_EQ(provider->FT_OpenEx("PORT0", FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_FOUND) << port;
        // The expected name gets the prefix only if it lacks it: "COM250" gains one, "\\.\COM251"
        // stays as it is.
        const std::string devicePath = std::string(port).rfind("\\\\.\\", 0) == 0 ? port : "\\\\.\\" + std::string(port);
        EXPECT_EQ(provider->portName(0), devicePath);
        EXPECT_EQ(provider->portName(1), "");
        EXPECT_NE(provider->probePort(0), 0) << port;
        EXPECT_NE(provider->probePort(1), 0) << port;
    }
}

}  // namespace
