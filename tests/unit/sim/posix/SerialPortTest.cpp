// The virtual board's serial port as a pseudo-terminal: a link in the
// provider's private folder, busy while the USB side holds the chip.
#include "../SimHost.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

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

TEST(VirtualProvider, TheBootloaderOnTheSerialPortAnswersAtTheLinesPace)
{
    // In real time: the port is served by the face's thread on the steady clock.
    sim::VirtualProvider provider(std::make_unique<platform::SteadyClock>(), "no-firmware", true);
    const int fd = ::open(provider.portName(0).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::cfmakeraw(&t);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);

    // STK500 READ_PAGE of 256 flash bytes: 5 bytes in, 258 out. At 57600 baud
    // and 10 bits a byte that is 45.7 ms on the line, however fast the host.
    const unsigned char readPage[] = {0x74, 0x01, 0x00, 'F', 0x20};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(::write(fd, readPage, sizeof readPage), ssize_t(sizeof readPage));
    std::string reply;
    while (reply.size() < 258 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buffer[512];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ::close(fd);
    ASSERT_EQ(reply.size(), 258u);
    EXPECT_EQ(reply.front(), '\x14');
    EXPECT_EQ(reply.back(), '\x10');
    EXPECT_GE(took, std::chrono::microseconds(263LL * 10000000 / 57600));
}

}  // namespace
