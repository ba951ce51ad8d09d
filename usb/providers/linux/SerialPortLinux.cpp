// The serialport provider on Linux: termios on /dev/ttyUSBn (or one given
// tty), devices found through sysfs.
#include "SysfsPorts.h"
#include "platform/TextCodec.h"
#include "usb/providers/SerialPortBase.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace usb {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// `port` as an absolute path with its links resolved; a port that is not
// there (yet) is made absolute against the current folder only.
std::string absolutePortPath(const std::string& port)
{
    std::error_code ec;
    const auto real = std::filesystem::canonical(port, ec);
    if (!ec) return real.string();
    const auto absolute = std::filesystem::absolute(port, ec);
    return ec ? port : absolute.lexically_normal().string();
}

// Milliseconds left for poll, never negative: a deadline that has passed gives 0, as does less
// than one full millisecond. Poll takes an int, so a time-out of 4,294,967,295 ms is first cut to
// 2,147,483,647, and the caller's loop then works out the rest again.
int remainingMs(SteadyTime deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

// A tty that has been hung up (cable pulled, pseudo-terminal master closed)
// or whose descriptor is gone.
bool hungUp(int fd)
{
    // Poll reports the three error conditions without being asked for them, and the zero time-out
    // makes this a check that does not wait.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return true;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Accepts exact matches only: 115200 gives B115200, while 250000 returns false and leaves speed as
// it was.
bool speedOf(std::uint32_t baud, speed_t& speed)
{
    static const std::pair<std::uint32_t, speed_t> table[] = {
        {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},     {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
        {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const auto& [rate, s] : table)
        if (rate == baud) {
            speed = s;
            return true;
        }
    return false;
}

// Asks the driver for a byte count. The hang-up check comes first so that a lost port is reported
// as an error and not as an empty queue; count is written only on success.
FT_STATUS queued(int fd, unsigned long request, std::uint32_t& count)
{
    if (hungUp(fd)) return FT_IO_ERROR;
    int n = 0;
    if (::ioctl(fd, request, &n) != 0) return FT_IO_ERROR;
    count = n > 0 ? static_cast<std::uint32_t>(n) : 0;
    return FT_OK;
}

// What the user can do when the system refuses a tty to them.
constexpr const char* kPermissionAdvice =
    "Your user may not open it. Install QV7 Flash's udev rule /usr/lib/udev/rules.d/60-qv7flash.rules "
    "(it comes with the package; then run \"sudo udevadm control --reload && sudo udevadm trigger\" or "
    "plug the cable in again), or join the group that owns the port (for USB cables: sudo usermod -aG "
    "dialout $USER) and log in again.";

// "cannot open port PATH: <reason>" for the errno of a failed open(), with
// advice for a refused permission.
FTDIdll::DeviceProblem openProblem(const std::string& path, int error)
{
    // These three mean that there is no such node, or a node with no device behind it, and get the
    // same message.
    if (error == ENOENT || error == ENODEV || error == ENXIO) return {"port " + path + " does not exist", ""};
    // A tty opened exclusively (TIOCEXCL) by another program.
    if (error == EBUSY)
        return {"port " + path + " is in use by another program",
                "Close the program that holds it (a terminal program, another QV7 Flash) and try again."};
    FTDIdll::DeviceProblem p{"cannot open port " + path + ": " + std::strerror(error), ""};
    if (error == EACCES || error == EPERM) p.advice = kPermissionAdvice;
    return p;
}

// Puts the tty into raw mode at 9600 baud. The first call also serves as the test for a real tty:
// on another kind of file it fails, and openPort reports the errno it leaves.
bool configureRaw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return false;
    ::cfmakeraw(&t);
    // CLOCAL makes the port ignore the carrier line, and CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~CRTSCTS;
    // With both at 0 a read returns at once with whatever is queued, and TtyPort::read does the
    // waiting itself.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, B9600);  // the chip's power-on rate
    ::cfsetospeed(&t, B9600);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

// An open tty. Read and write time-outs are kept here: reads and writes
// poll the non-blocking descriptor up to them.
class TtyPort final : public SerialPortBase::Port {
public:
    // Takes over the descriptor, which must be open, locked and already in raw mode.
    TtyPort(const SerialPortBase::Device& device, int fd, std::string sysfsRoot)
        : Port(device), fd_(fd), sysfsRoot_(std::move(sysfsRoot))
    {
    }
    ~TtyPort() override
    {
        if (fd_ >= 0) ::close(fd_);
    }

    void close() override
    {
        ::close(fd_);
        // Marks the descriptor as closed so that the destructor does not close the same number
        // again, which might by then belong to another file.
        fd_ = -1;
    }

    // Drops the bytes waiting in both directions; the speed, the line format and the modem lines
    // stay as they are.
    FT_STATUS reset() override { return ::tcflush(fd_, TCIOFLUSH) == 0 ? FT_OK : FT_IO_ERROR; }

    FT_STATUS setBaudRate(std::uint32_t baud) override
    {
        speed_t speed{};
        // An unknown rate is refused before the tty is touched, so the old speed stays in force.
        if (!speedOf(baud, speed)) return FT_INVALID_BAUD_RATE;
        return changeTermios([&](termios& t) -> FT_STATUS {
            ::cfsetispeed(&t, speed);
            ::cfsetospeed(&t, speed);
            return FT_OK;
        });
    }

    FT_STATUS setDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits, std::uint8_t parity) override
    {
        return changeTermios([&](termios& t) -> FT_STATUS {
            // All format bits are cleared first so that nothing of an earlier setting remains.
            // Word length 7, stop bits 2 and parity 2 then give CS7, CSTOPB and PARENB: seven data
            // bits, even parity and two stop bits.
            t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
            // Any length other than 7 is set as eight bits.
            t.c_cflag |= wordLength == 7 ? CS7 : CS8;
            if (stopBits == 2) t.c_cflag |= CSTOPB;
            switch (parity) {
            case 1: t.c_cflag |= PARENB | PARODD; break;
            case 2: t.c_cflag |= PARENB; break;
            case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;  // mark
            case 4: t.c_cflag |= PARENB | CMSPAR; break;           // space
            default: break;
            }
            return FT_OK;
        });
    }

    FT_STATUS setFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override
    {
        return changeTermios([&](termios& t) -> FT_STATUS {
            // The cases edit a local copy of the settings, so the two that return an error leave
            // the tty unchanged. Each accepted case also clears the other kind of flow control.
            switch (flow) {
            case 0x0000:
                t.c_cflag &= ~CRTSCTS;
                t.c_iflag &= ~(IXON | IXOFF | IXANY);
                return FT_OK;
            case 0x0100:
                t.c_cflag |= CRTSCTS;
                t.c_iflag &= ~(IXON | IXOFF | IXANY);
                return FT_OK;
            case 0x0400:
                t.c_cflag &= ~CRTSCTS;
                t.c_iflag |= IXON | IXOFF;
                t.c_cc[VSTART] = static_cast<cc_t>(xon);
                t.c_cc[VSTOP] = static_cast<cc_t>(xoff);
                return FT_OK;
            case 0x0200: return FT_NOT_SUPPORTED;  // the serial driver has no DTR/DSR handshake
            default: return FT_INVALID_PARAMETER;
            }
        });
    }

    FT_STATUS setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override
    {
        // Only stored here; the next read or write works out its deadline from them.
        readTimeoutMs_ = readMs;
        writeTimeoutMs_ = writeMs;
        return FT_OK;
    }

    // Adds to the count it is given, so the caller must start it at 0. Running out of time is not
    // an error: the result is FT_OK with fewer bytes than asked for.
    FT_STATUS read(void* buffer, std::uint32_t toRead, std::uint32_t& read) override
    {
        auto* out = static_cast<std::uint8_t*>(buffer);
        // One deadline covers the whole request. With 10 bytes asked for and 100 ms, if 4 arrive
        // after 20 ms, the next poll may wait about 80 ms; if nothing more comes, read stays at 4.
        const SteadyTime deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readTimeoutMs_);
        while (read < toRead) {
            const ssize_t n = ::read(fd_, out + read, toRead - read);
            if (n > 0) {
                read += static_cast<std::uint32_t>(n);
                continue;
            }
            // With VMIN = VTIME = 0 an empty queue reads as 0 bytes; a hung-up
            // tty reads as 0 or fails.
            if (n == 0 ? hungUp(fd_) : (errno != EAGAIN && errno != EINTR)) return FT_IO_ERROR;
            if (n < 0 && errno == EINTR) continue;
            const int left = remainingMs(deadline);
            // The queue is read before the time is checked, so a time-out of 0 still collects what
            // has already arrived.
            if (left == 0) break;
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, left) < 0 && errno != EINTR) return FT_IO_ERROR;
        }
        return FT_OK;
    }

    // Mirrors read: FT_OK with written below toWrite means that time ran out. The count covers
    // bytes the driver has accepted, which may not have left the port yet.
    FT_STATUS write(const void* buffer, std::uint32_t toWrite, std::uint32_t& written) override
    {
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        const SteadyTime deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(writeTimeoutMs_);
        while (written < toWrite) {
            const ssize_t n = ::write(fd_, in + written, toWrite - written);
            if (n > 0) {
                written += static_cast<std::uint32_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return FT_IO_ERROR;
            const int left = remainingMs(deadline);
            if (left == 0) break;
            // The output queue is full here, so wait until the driver can take more or the
            // deadline passes.
            pollfd pfd{fd_, POLLOUT, 0};
            if (::poll(&pfd, 1, left) < 0 && errno != EINTR) return FT_IO_ERROR;
        }
        return FT_OK;
    }

    FT_STATUS purge(bool rx, bool tx) override
    {
        // TCIFLUSH drops bytes received but not yet read, TCOFLUSH bytes written but not yet sent.
        const int which = rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH;
        return ::tcflush(fd_, which) == 0 ? FT_OK : FT_IO_ERROR;
    }

    // The caller may pass a null tx when only the receive count matters; if the first query fails,
    // tx is not touched.
    FT_STATUS queues(std::uint32_t& rx, std::uint32_t* tx) override
    {
        FT_STATUS s = queued(fd_, FIONREAD, rx);
        if (s == FT_OK && tx) s = queued(fd_, TIOCOUTQ, *tx);
        return s;
    }

    FT_STATUS modemStatus(std::uint32_t& status) override
    {
        int lines = 0;
        if (::ioctl(fd_, TIOCMGET, &lines) != 0) return FT_IO_ERROR;
        // Moves the system's line bits to the positions of the FT_* status: CTS and DSR both on
        // give 0x10 | 0x20 = 0x30.
        status = ((lines & TIOCM_CTS) ? 0x10u : 0u) | ((lines & TIOCM_DSR) ? 0x20u : 0u) |
                 ((lines & TIOCM_RI) ? 0x40u : 0u) | ((lines & TIOCM_CD) ? 0x80u : 0u);
        return FT_OK;
    }

    FT_STATUS setModemLine(SerialPortBase::ModemLine line, bool on) override
    {
        int bit = line == SerialPortBase::ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
        // These requests set or clear only the bits named, so changing DTR leaves RTS as it is and
        // the other way round.
        return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 ? FT_OK : FT_IO_ERROR;
    }

    // The USB latency timer: the ftdi_sio driver's sysfs attribute where
    // it is writable; else, for 1 ms, the serial low-latency flag (the
    // driver then sets the timer to 1 ms). A pseudo-terminal or a port of
    // another driver has neither: FT_NOT_SUPPORTED.
    FT_STATUS setLatencyTimer(std::uint8_t ms)
    {
        // The name is empty for a tty that was not identified as a USB port, and there is then no
        // sysfs path to build.
        if (!device().osName.empty()) {
            // in|out: an attribute the driver does not have is not created.
            std::ofstream out(std::filesystem::path(sysfsRoot_) / "class" / "tty" / device().osName / "device" /
                                  "latency_timer",
                              std::ios::in | std::ios::out);
            if (out) {
                // Without the cast the 8-bit value would be written as a character; 16 has to go
                // out as the text "16".
                out << static_cast<unsigned>(ms) << '\n';
                // Flushing makes the write happen now, so that a value the driver refuses shows in
                // the stream's state below.
                out.flush();
                if (out) return FT_OK;
            }
        }
        if (ms == 1 && setLowLatencyFlag()) return FT_OK;
        return FT_NOT_SUPPORTED;
    }

private:
    bool setLowLatencyFlag()
    {
        serial_struct info{};
        if (::ioctl(fd_, TIOCGSERIAL, &info) != 0) return false;
        info.flags |= ASYNC_LOW_LATENCY;
        if (::ioctl(fd_, TIOCSSERIAL, &info) != 0) return false;
        // Some drivers accept the call and keep their own flags.
        return ::ioctl(fd_, TIOCGSERIAL, &info) == 0 && (info.flags & ASYNC_LOW_LATENCY) != 0;
    }

    // Reads the current settings, lets the change edit them and writes them back, so that settings
    // the change does not mention survive. Anything but FT_OK from the change ends it before the
    // write. TCSANOW applies the result without waiting for queued output.
    template <class Change>
    FT_STATUS changeTermios(Change change)
    {
        termios t{};
        if (::tcgetattr(fd_, &t) != 0) return FT_IO_ERROR;
        const FT_STATUS s = change(t);
        if (s != FT_OK) return s;
        return ::tcsetattr(fd_, TCSANOW, &t) == 0 ? FT_OK : FT_IO_ERROR;
    }

    int fd_;
    std::string sysfsRoot_;
    // At 0, reads do not wait until setTimeouts has been called.
    std::uint32_t readTimeoutMs_ = 0;
    std::uint32_t writeTimeoutMs_ = SerialPortBase::kDefaultWriteTimeoutMs;
};

// Supplies the Linux side of SerialPortBase: finding the devices, opening them as TtyPort objects
// and probing port numbers.
class SerialPortLinux final : public SerialPortBase {
public:
    explicit SerialPortLinux(SerialPortSetup setup) : SerialPortBase(std::move(setup)) {}

    FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) override
    {
        // The cast relies on openPort, which creates no other kind of Port than TtyPort.
        return withPort(handle, [&](Port& p) { return static_cast<TtyPort&>(p).setLatencyTimer(ms); });
    }

    std::string latencyTimerAdvice() const override
    {
        return "the udev rule /usr/lib/udev/rules.d/60-qv7flash.rules (installed with QV7 Flash) lets it be "
               "set for FTDI cables; a pseudo-terminal has no such timer";
    }

    // Returns 0 when the port can be opened and locked, else the errno. The lock belongs to the
    // open descriptor, so a port held by this same process also answers busy; closing the probe's
    // descriptor lets its own lock go.
    int probePort(std::uint32_t n) const override
    {
        const std::string path = portName(n);
        if (path.empty()) return ENOENT;
        // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the tty from
        // becoming the controlling terminal.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno;
        // The errno is saved before close, which could overwrite it.
        const int result = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        ::close(fd);
        return result;
    }

protected:
    std::string enumeratedPortName(std::uint32_t n) const override
    {
        // With a devRoot of "/dev", number 3 gives "/dev/ttyUSB3". The name is built without
        // checking that the port exists.
        return setup().devRoot + "/ttyUSB" + std::to_string(n);
    }

    // Opens, locks and then configures, in that order, so that a port locked by another program
    // keeps its settings. Each failure notes a problem for the user and returns null.
    std::unique_ptr<Port> openPort(const Device& device) override
    {
        const int fd = ::open(device.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            noteProblem(openProblem(device.path, errno));
            return nullptr;
        }
        // The lock marks the port as ours: a probe of it answers busy.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            noteProblem({"port " + device.path + " is in use by another program", ""});
            ::close(fd);
            return nullptr;
        }
        if (!configureRaw(fd)) {
            noteProblem({"port " + device.path + " is not a serial port: " + std::strerror(errno), ""});
            ::close(fd);
            return nullptr;
        }
        // The port owns the descriptor from here, and the lock lasts until it is closed.
        return std::make_unique<TtyPort>(device, fd, setup().sysfsRoot);
    }

    // Lists either the one port named in the setup or every port that the sysfs scan finds; a
    // named port that cannot be reached gives an empty list and a noted problem.
    std::vector<Device> scan() const override
    {
        std::vector<Device> devices;
        if (!setup().port.empty()) {
            // F_OK asks only whether the path can be reached; whether the user may open the port
            // shows up in openPort.
            if (::access(setup().port.c_str(), F_OK) != 0) {
                const int error = errno;
                noteProblem(error == ENOENT ? DeviceProblem{"port " + setup().port + " does not exist", ""}
                                            : openProblem(setup().port, error));
                return devices;
            }
            devices.push_back(singlePort());
            return devices;
        }
        for (const auto& p : linux_serial::scanFtdiPorts(setup().sysfsRoot)) {
            Device d;
            // The device texts are kept in an 8-bit code page, while sysfs delivers UTF-8.
            d.serial = platform::utf8ToCp1252(p.serial);
            d.description = platform::utf8ToCp1252(p.product);
            d.path = setup().devRoot + "/" + p.ttyName;
            d.osName = p.ttyName;
            d.type = p.deviceType;
            // Vendor in the upper 16 bits, product in the lower: 0x0403 and 0x6001 give
            // 0x04036001.
            d.id = (std::uint32_t{p.vid} << 16) | p.pid;
            d.locid = p.locid;
            devices.push_back(std::move(d));
        }
        return devices;
    }

private:
    // The one port given by path: a USB cable keeps its own serial number and
    // product text; any other tty is "PORT0", "Serial port <path>".
    Device singlePort() const
    {
        Device d;
        d.path = setup().port;
        std::error_code ec;
        // Resolves symbolic links, since sysfs knows the tty only by its real name; a link to
        // /dev/ttyUSB0 is looked up as ttyUSB0. The path to open stays the one given. A failure
        // sets ec instead of throwing and leads to the plain entry below.
        const auto real = std::filesystem::canonical(setup().port, ec);
        if (!ec) {
            if (auto usbPort = linux_serial::usbPortOfTty(setup().sysfsRoot, real.filename().string());
                usbPort && !usbPort->serial.empty()) {
                d.serial = platform::utf8ToCp1252(usbPort->serial);
                d.description = platform::utf8ToCp1252(usbPort->product);
                d.osName = usbPort->ttyName;
                d.type = usbPort->deviceType;
                d.id = (std::uint32_t{usbPort->vid} << 16) | usbPort->pid;
                d.locid = usbPort->locid;
                return d;
            }
        }
        // Also reached by a USB port without a serial number. osName stays empty, which makes
        // setLatencyTimer skip sysfs.
        d.serial = "PORT0";
        d.description = platform::utf8ToCp1252("Serial port " + setup().port);
        return d;
    }
};

}  // namespace

std::shared_ptr<FTDIdll> createSerialPortProvider(const SerialPortSetup& setup)
{
    // A port given by a relative name or through a link is taken at the
    // place it names now: avrdude runs in another folder, and the port's
    // lock and name must be the same however it was written.
    SerialPortSetup resolved = setup;
    if (!resolved.port.empty()) resolved.port = absolutePortPath(resolved.port);
    return std::make_shared<SerialPortLinux>(resolved);
}

}  // namespace usb
