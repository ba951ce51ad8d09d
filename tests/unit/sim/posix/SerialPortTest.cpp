// The virtual board's serial port as a pseudo-terminal: a link in the
// provider's private folder, busy while the USB side holds the chip.
#include "../SimHost.h"

#include <cerrno>
#include <filesystem>

namespace {

using simtest::SimHost;

TEST(VirtualProvider, SerialPortIsBusyWhileTheUsbSideIsOpen)
{
    SimHost host("", true);
    const std::string port = host.provider->portName(0);
    EXPECT_TRUE(std::filesystem::is_symlink(port)) << port;
    EXPECT_EQ(host.provider->portName(1), "");
    EXPECT_EQ(host.provider->probePort(0), 0);
    EXPECT_EQ(host.provider->probePort(1), ENOENT);
    host.open();
    EXPECT_EQ(host.provider->probePort(0), EBUSY);
    host.close();
    EXPECT_EQ(host.provider->probePort(0), 0);
    host.board().unplug();
    EXPECT_EQ(host.provider->probePort(0), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(port));
    host.board().replug();
    EXPECT_EQ(host.provider->probePort(0), 0);
    const std::string folder = std::filesystem::path(port).parent_path().string();
    host.provider.reset();
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the provider removes its port folder";
}

}  // namespace
