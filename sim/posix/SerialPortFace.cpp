/*
 * Gives a virtual board a serial port: a pseudo-terminal reached through a symbolic link at the
 * caller's path. The constructor prepares both, then starts a thread that hands bytes from the
 * port's user to the input callback and runs the tick callback, whose result sets the next wait.
 * write() sends bytes the other way. stop() ends the loop and removes the link; the destructor
 * joins the thread before closing the descriptors it uses.
 */
#include "sim/SerialPortFace.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace sim {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("Virtual board serial port: " + what + ": " + std::strerror(errno));
}

}  // namespace

SerialPortFace::SerialPortFace(std::string linkPath, Callbacks callbacks)
    : link_(std::move(linkPath)), callbacks_(std::move(callbacks))
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) fail("posix_openpt");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        ::close(master_);
        fail("grantpt/unlockpt");
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        ::close(master_);
        fail("ptsname");
    }
    slavePath_ = name;
    // Stays open as long as the port: on Linux, reads from the master fail with EIO once no slave
    // descriptor is left.
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
        ::close(master_);
        fail("open " + slavePath_);
    }
    termios tio{};
    if (tcgetattr(slave_, &tio) == 0) {
        // Without raw mode the terminal would echo the board's bytes back and translate line ends
        // in binary data.
        cfmakeraw(&tio);
        cfsetispeed(&tio, B57600);
        cfsetospeed(&tio, B57600);
        tcsetattr(slave_, TCSANOW, &tio);
    }
    // flush() reads until nothing is left, and write() drops what does not fit; both need a master
    // that never blocks.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::unlink(link_.c_str());
    if (::symlink(slavePath_.c_str(), link_.c_str()) != 0) {
        ::close(slave_);
        ::close(master_);
        fail("symlink " + link_);
    }
    thread_ = std::thread([this] { run(); });
}

SerialPortFace::~SerialPortFace()
{
    stop();
    if (thread_.joinable()) thread_.join();
    ::close(slave_);
    ::close(master_);
}

void SerialPortFace::stop()
{
    // Only the first call unlinks, so the destructor's call after an earlier stop() leaves a newer
    // link at that path alone.
    if (!stop_.exchange(true)) ::unlink(link_.c_str());
}

void SerialPortFace::write(const std::uint8_t* bytes, std::size_t size)
{
    while (size > 0 && !stop_) {
        const ssize_t n = ::write(master_, bytes, size);
        if (n <= 0) return;  // full or gone: the bytes are lost, as on a real line
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void SerialPortFace::flush()
{
    tcflush(slave_, TCIOFLUSH);
    std::uint8_t buf[256];
    while (::read(master_, buf, sizeof buf) > 0) {
    }
}

int SerialPortFace::probe() const
{
    if (stop_) return ENOENT;
    const int fd = ::open(link_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

void SerialPortFace::run()
{
    constexpr std::chrono::microseconds kLongestWait{20000};
    std::uint8_t buf[512];
    std::chrono::microseconds wait = kLongestWait;
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        const timespec timeout{0, static_cast<long>(std::chrono::nanoseconds(wait).count())};
        const int r = ::ppoll(&p, 1, &timeout, nullptr);
        if (stop_) break;
        if (r > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0 && callbacks_.input) callbacks_.input(buf, static_cast<std::size_t>(n));
        }
        // Nothing wakes ppoll on stop(), so the cap bounds how long the destructor waits for it: a
        // tick answering 50 ms is cut to 20 ms, a negative one becomes 0.
        wait = callbacks_.tick ? std::clamp(callbacks_.tick(), std::chrono::microseconds{0}, kLongestWait)
                               : kLongestWait;
    }
}

std::string makePortFolder()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv7-virtual-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) fail("mkdtemp");
    return tmpl;
}

void removePortFolder(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace sim
