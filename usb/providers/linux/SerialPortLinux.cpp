// The serialport provider on Linux: termios on /dev/ttyUSBn (or one given
// tty), devices found through sysfs.
#include "SysfsPorts.h"
#include "platform/TextCodec.h"
#include "usb/providers/SerialPortProvider.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace usb {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;
constexpr std::uint32_t kDefaultWriteTimeoutMs = 2000;

// One device as the enumeration shows it; texts are 8-bit (Windows-1252).
struct Device {
    std::string serial;
    std::string description;
    std::string path;     // the tty to open
    std::string ttyName;  // sysfs name ("ttyUSB0"); "" for a tty sysfs does not know
    std::uint32_t type = 3;
    std::uint32_t id = 0;
    std::uint32_t locid = 0;
};

struct Port {
    std::mutex mutex;
    int fd = -1;
    Device device;
    std::uint32_t readTimeoutMs = 0;
    std::uint32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
};

void copyField(char* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

int remainingMs(SteadyTime deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

// A tty that has been hung up (cable pulled, pseudo-terminal master closed)
// or whose descriptor is gone.
bool hungUp(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return true;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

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

class SerialPortLinux final : public FTDIdll {
public:
    explicit SerialPortLinux(SerialPortSetup setup) : setup_(std::move(setup)) {}
    ~SerialPortLinux() override
    {
        for (auto& [h, port] : open_)
            if (port->fd >= 0) ::close(port->fd);
    }

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override
    {
        auto devices = scan();
        std::lock_guard lock(mutex_);
        snapshot_ = std::move(devices);
        *count = static_cast<std::uint32_t>(snapshot_.size());
        return FT_OK;
    }

    FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, std::uint32_t* count) override
    {
        if (!list || !count) return FT_INVALID_PARAMETER;
        std::lock_guard lock(mutex_);
        const auto n = std::min<std::size_t>(*count, snapshot_.size());
        for (std::size_t i = 0; i < n; ++i) {
            const Device& d = snapshot_[i];
            FT_DEVICE_LIST_INFO_NODE& node = list[i];
            node.Flags = isOpenLocked(d.path) ? 1u : 0u;  // FT_FLAGS_OPENED
            node.Type = d.type;
            node.ID = d.id;
            node.LocId = d.locid;
            copyField(node.SerialNumber, sizeof node.SerialNumber, d.serial);
            copyField(node.Description, sizeof node.Description, d.description);
            node.ftHandle = 0;
        }
        *count = static_cast<std::uint32_t>(n);
        return FT_OK;
    }

    FT_STATUS FT_OpenEx(const std::string& arg, std::uint32_t flags, FT_HANDLE* handle) override
    {
        if (!handle || (flags != FT_OPEN_BY_SERIAL_NUMBER && flags != FT_OPEN_BY_DESCRIPTION))
            return FT_INVALID_PARAMETER;
        const auto devices = scan();
        auto it = std::find_if(devices.begin(), devices.end(), [&](const Device& d) {
            return (flags == FT_OPEN_BY_SERIAL_NUMBER ? d.serial : d.description) == arg;
        });
        if (it == devices.end()) return FT_DEVICE_NOT_FOUND;

        const int fd = ::open(it->path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return FT_DEVICE_NOT_OPENED;
        // The lock marks the port as ours: a probe of it answers busy.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !configureRaw(fd)) {
            ::close(fd);
            return FT_DEVICE_NOT_OPENED;
        }
        auto port = std::make_shared<Port>();
        port->fd = fd;
        port->device = *it;
        std::lock_guard lock(mutex_);
        *handle = nextHandle_++;
        if (nextHandle_ == 0) nextHandle_ = 1;
        open_[*handle] = std::move(port);
        return FT_OK;
    }

    FT_STATUS FT_Close(FT_HANDLE handle) override
    {
        std::shared_ptr<Port> port;
        {
            std::lock_guard lock(mutex_);
            auto it = open_.find(handle);
            if (it == open_.end()) return FT_INVALID_HANDLE;
            port = std::move(it->second);
            open_.erase(it);
        }
        std::lock_guard lock(port->mutex);
        ::close(port->fd);
        port->fd = -1;
        return FT_OK;
    }

    FT_STATUS FT_ResetDevice(FT_HANDLE handle) override
    {
        return withPort(handle, [](Port& p) -> FT_STATUS { return ::tcflush(p.fd, TCIOFLUSH) == 0 ? FT_OK : FT_IO_ERROR; });
    }

    FT_STATUS FT_SetBaudRate(FT_HANDLE handle, std::uint32_t baud) override
    {
        speed_t speed{};
        if (!speedOf(baud, speed)) return withPort(handle, [](Port&) -> FT_STATUS { return FT_INVALID_BAUD_RATE; });
        return changeTermios(handle, [&](termios& t) -> FT_STATUS {
            ::cfsetispeed(&t, speed);
            ::cfsetospeed(&t, speed);
            return FT_OK;
        });
    }

    FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                        std::uint8_t parity) override
    {
        if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4)
            return withPort(handle, [](Port&) -> FT_STATUS { return FT_INVALID_PARAMETER; });
        return changeTermios(handle, [&](termios& t) -> FT_STATUS {
            t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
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

    FT_STATUS FT_SetFlowControl(FT_HANDLE handle, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override
    {
        return changeTermios(handle, [&](termios& t) -> FT_STATUS {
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

    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t toRead, std::uint32_t* read) override
    {
        if (!read || (toRead > 0 && !buffer)) return FT_INVALID_PARAMETER;
        *read = 0;
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            auto* out = static_cast<std::uint8_t*>(buffer);
            const SteadyTime deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p.readTimeoutMs);
            while (*read < toRead) {
                const ssize_t n = ::read(p.fd, out + *read, toRead - *read);
                if (n > 0) {
                    *read += static_cast<std::uint32_t>(n);
                    continue;
                }
                // With VMIN = VTIME = 0 an empty queue reads as 0 bytes; a hung-up
                // tty reads as 0 or fails.
                if (n == 0 ? hungUp(p.fd) : (errno != EAGAIN && errno != EINTR)) return FT_IO_ERROR;
                if (n < 0 && errno == EINTR) continue;
                const int left = remainingMs(deadline);
                if (left == 0) break;
                pollfd pfd{p.fd, POLLIN, 0};
                if (::poll(&pfd, 1, left) < 0 && errno != EINTR) return FT_IO_ERROR;
            }
            return FT_OK;
        });
    }

    FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t toWrite, std::uint32_t* written) override
    {
        if (!written || (toWrite > 0 && !buffer)) return FT_INVALID_PARAMETER;
        *written = 0;
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            const auto* in = static_cast<const std::uint8_t*>(buffer);
            const SteadyTime deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p.writeTimeoutMs);
            while (*written < toWrite) {
                const ssize_t n = ::write(p.fd, in + *written, toWrite - *written);
                if (n > 0) {
                    *written += static_cast<std::uint32_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && errno != EAGAIN) return FT_IO_ERROR;
                const int left = remainingMs(deadline);
                if (left == 0) break;
                pollfd pfd{p.fd, POLLOUT, 0};
                if (::poll(&pfd, 1, left) < 0 && errno != EINTR) return FT_IO_ERROR;
            }
            return FT_OK;
        });
    }

    FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) override
    {
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            if (mask & ~(FT_PURGE_RX | FT_PURGE_TX)) return FT_INVALID_PARAMETER;
            int which = -1;
            if (mask == (FT_PURGE_RX | FT_PURGE_TX)) which = TCIOFLUSH;
            else if (mask == FT_PURGE_RX) which = TCIFLUSH;
            else if (mask == FT_PURGE_TX) which = TCOFLUSH;
            if (which < 0) return FT_OK;
            return ::tcflush(p.fd, which) == 0 ? FT_OK : FT_IO_ERROR;
        });
    }

    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t* rxBytes) override
    {
        if (!rxBytes) return FT_INVALID_PARAMETER;
        return withPort(handle, [&](Port& p) -> FT_STATUS { return queued(p.fd, FIONREAD, *rxBytes); });
    }

    FT_STATUS FT_GetStatus(FT_HANDLE handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                           std::uint32_t* eventWord) override
    {
        if (!rxBytes || !txBytes || !eventWord) return FT_INVALID_PARAMETER;
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            FT_STATUS s = queued(p.fd, FIONREAD, *rxBytes);
            if (s == FT_OK) s = queued(p.fd, TIOCOUTQ, *txBytes);
            *eventWord = 0;
            return s;
        });
    }

    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) override
    {
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            p.readTimeoutMs = readMs;
            p.writeTimeoutMs = writeMs;
            return FT_OK;
        });
    }

    FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) override
    {
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            if (p.device.ttyName.empty()) return FT_NOT_SUPPORTED;
            std::ofstream out(std::filesystem::path(setup_.sysfsRoot) / "class" / "tty" / p.device.ttyName / "device" /
                              "latency_timer");
            out << static_cast<unsigned>(ms) << '\n';
            out.flush();
            return out ? FT_OK : FT_IO_ERROR;
        });
    }

    FT_STATUS FT_GetModemStatus(FT_HANDLE handle, std::uint32_t* status) override
    {
        if (!status) return FT_INVALID_PARAMETER;
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            int lines = 0;
            if (::ioctl(p.fd, TIOCMGET, &lines) != 0) return FT_IO_ERROR;
            *status = ((lines & TIOCM_CTS) ? 0x10u : 0u) | ((lines & TIOCM_DSR) ? 0x20u : 0u) |
                      ((lines & TIOCM_RI) ? 0x40u : 0u) | ((lines & TIOCM_CD) ? 0x80u : 0u);
            return FT_OK;
        });
    }

    FT_STATUS FT_SetDtr(FT_HANDLE handle) override { return modemLine(handle, TIOCMBIS, TIOCM_DTR); }
    FT_STATUS FT_ClrDtr(FT_HANDLE handle) override { return modemLine(handle, TIOCMBIC, TIOCM_DTR); }
    FT_STATUS FT_SetRts(FT_HANDLE handle) override { return modemLine(handle, TIOCMBIS, TIOCM_RTS); }
    FT_STATUS FT_ClrRts(FT_HANDLE handle) override { return modemLine(handle, TIOCMBIC, TIOCM_RTS); }

    FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, std::uint32_t* type, std::uint32_t* id, char* serial,
                               char* description, void*) override
    {
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            if (type) *type = p.device.type;
            if (id) *id = p.device.id;
            if (serial) copyField(serial, 16, p.device.serial);
            if (description) copyField(description, 64, p.device.description);
            return FT_OK;
        });
    }

    std::string portName(std::uint32_t n) const override
    {
        if (!setup_.port.empty()) return n == 0 ? setup_.port : std::string();
        return setup_.devRoot + "/ttyUSB" + std::to_string(n);
    }

    int probePort(std::uint32_t n) const override
    {
        const std::string path = portName(n);
        if (path.empty()) return ENOENT;
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno;
        const int result = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        ::close(fd);
        return result;
    }

private:
    static bool configureRaw(int fd)
    {
        termios t{};
        if (::tcgetattr(fd, &t) != 0) return false;
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~CRTSCTS;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        ::cfsetispeed(&t, B9600);  // the chip's power-on rate
        ::cfsetospeed(&t, B9600);
        return ::tcsetattr(fd, TCSANOW, &t) == 0;
    }

    static FT_STATUS queued(int fd, unsigned long request, std::uint32_t& count)
    {
        if (hungUp(fd)) return FT_IO_ERROR;
        int n = 0;
        if (::ioctl(fd, request, &n) != 0) return FT_IO_ERROR;
        count = n > 0 ? static_cast<std::uint32_t>(n) : 0;
        return FT_OK;
    }

    template <class Op>
    FT_STATUS withPort(FT_HANDLE handle, Op op)
    {
        std::shared_ptr<Port> port;
        {
            std::lock_guard lock(mutex_);
            auto it = open_.find(handle);
            if (it == open_.end()) return FT_INVALID_HANDLE;
            port = it->second;
        }
        std::lock_guard lock(port->mutex);
        if (port->fd < 0) return FT_INVALID_HANDLE;
        return op(*port);
    }

    template <class Change>
    FT_STATUS changeTermios(FT_HANDLE handle, Change change)
    {
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            termios t{};
            if (::tcgetattr(p.fd, &t) != 0) return FT_IO_ERROR;
            const FT_STATUS s = change(t);
            if (s != FT_OK) return s;
            return ::tcsetattr(p.fd, TCSANOW, &t) == 0 ? FT_OK : FT_IO_ERROR;
        });
    }

    FT_STATUS modemLine(FT_HANDLE handle, unsigned long request, int line)
    {
        return withPort(handle, [&](Port& p) -> FT_STATUS { return ::ioctl(p.fd, request, &line) == 0 ? FT_OK : FT_IO_ERROR; });
    }

    bool isOpenLocked(const std::string& path) const
    {
        return std::any_of(open_.begin(), open_.end(), [&](const auto& e) { return e.second->device.path == path; });
    }

    // The devices attached now (not the snapshot).
    std::vector<Device> scan() const
    {
        std::vector<Device> devices;
        if (!setup_.port.empty()) {
            if (::access(setup_.port.c_str(), F_OK) != 0) return devices;
            devices.push_back(singlePort());
            return devices;
        }
        for (const auto& p : linux_serial::scanFtdiPorts(setup_.sysfsRoot)) {
            Device d;
            d.serial = platform::utf8ToCp1252(p.serial);
            d.description = platform::utf8ToCp1252(p.product);
            d.path = setup_.devRoot + "/" + p.ttyName;
            d.ttyName = p.ttyName;
            d.type = p.deviceType;
            d.id = (std::uint32_t{p.vid} << 16) | p.pid;
            d.locid = p.locid;
            devices.push_back(std::move(d));
        }
        return devices;
    }

    // The one port given by path: a USB cable keeps its own serial number and
    // product text; any other tty is "PORT0", "Serial port <path>".
    Device singlePort() const
    {
        Device d;
        d.path = setup_.port;
        std::error_code ec;
        const auto real = std::filesystem::canonical(setup_.port, ec);
        if (!ec) {
            if (auto usbPort = linux_serial::usbPortOfTty(setup_.sysfsRoot, real.filename().string());
                usbPort && !usbPort->serial.empty()) {
                d.serial = platform::utf8ToCp1252(usbPort->serial);
                d.description = platform::utf8ToCp1252(usbPort->product);
                d.ttyName = usbPort->ttyName;
                d.type = usbPort->deviceType;
                d.id = (std::uint32_t{usbPort->vid} << 16) | usbPort->pid;
                d.locid = usbPort->locid;
                return d;
            }
        }
        d.serial = "PORT0";
        d.description = platform::utf8ToCp1252("Serial port " + setup_.port);
        return d;
    }

    SerialPortSetup setup_;
    mutable std::mutex mutex_;
    std::vector<Device> snapshot_;
    std::map<FT_HANDLE, std::shared_ptr<Port>> open_;
    FT_HANDLE nextHandle_ = 1;
};

}  // namespace

std::shared_ptr<FTDIdll> createSerialPortProvider(const SerialPortSetup& setup)
{
    return std::make_shared<SerialPortLinux>(setup);
}

}  // namespace usb
