// The virtual board on Windows has no serial port of its own: the port's
// name opens nothing, and the probe tells "not found" except while the USB
// side holds the chip (then "busy", which is how the updater finds the COM
// port of the device it opened).
#include "../SimHost.h"

#include <cerrno>
#include <fstream>

namespace {

using simtest::SimHost;

TEST(VirtualProvider, SerialPortIsAbsentButBusyWhileTheUsbSideIsOpen)
{
    SimHost host("devices=2", true);
    const std::string port = host.provider->portName(0);
    ASSERT_FALSE(port.empty());
    EXPECT_NE(host.provider->portName(1), port);
    EXPECT_EQ(host.provider->portName(2), "");
    EXPECT_FALSE(std::ofstream(port).is_open()) << port;
    EXPECT_EQ(host.provider->probePort(0), ENOENT);
    EXPECT_EQ(host.provider->probePort(2), ENOENT);
    host.open();
    EXPECT_EQ(host.provider->probePort(0), EBUSY);
    EXPECT_EQ(host.provider->probePort(1), ENOENT);
    host.close();
    EXPECT_EQ(host.provider->probePort(0), ENOENT);
    host.open();
    host.board().unplug();
    EXPECT_EQ(host.provider->probePort(0), ENOENT);
}

}  // namespace
