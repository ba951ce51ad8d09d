// The serialport provider on Windows: the COM ports of FTDI's VCP driver
// (or one given port), opened exclusively through CreateFileW, set up with
// a DCB, read and written synchronously under COMMTIMEOUTS.
#include "ComPorts.h"
#include "platform/TextCodec.h"
#include "usb/providers/SerialPortProvider.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace usb {
namespace {

constexpr std::uint32_t kDefaultWriteTimeoutMs = 2000;
constexpr std::uint32_t kFtdiVendor = 0x0403;

// One device as the enumeration shows it; texts are 8-bit (Windows-1252).
struct Device {
    std::string serial;
    std::string description;
    std::string path;  // "\\.\COMn" or the given port
    std::uint32_t type = 3;
    std::uint32_t id = 0;
    std::uint32_t locid = 0;
};

struct Port {
    std::mutex mutex;
    HANDLE handle = INVALID_HANDLE_VALUE;
    Device device;
};

void copyField(char* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

std::wstring wide(const std::string& utf8)
{
    if (utf8.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

// The name CreateFileW needs for a port: COM ports in the device namespace.
std::string openName(const std::string& port)
{
    if (auto n = win32_serial::comPortNumber(port)) return "\\\\.\\COM" + std::to_string(*n);
    return port;
}

// Read time-out 0: answer at once with what is queued; otherwise wait up to
// readMs for all the bytes asked for.
bool applyTimeouts(HANDLE h, std::uint32_t readMs, std::uint32_t writeMs)
{
    COMMTIMEOUTS t{};
    if (readMs == 0) {
        t.ReadIntervalTimeout = MAXDWORD;
    } else {
        t.ReadTotalTimeoutConstant = readMs;
    }
    t.WriteTotalTimeoutConstant = writeMs;
    return ::SetCommTimeouts(h, &t) != 0;
}

bool configureRaw(HANDLE h)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) return false;
    dcb.BaudRate = 9600;  // the chip's power-on rate
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    return ::SetCommState(h, &dcb) && ::SetupComm(h, 4096, 4096) && applyTimeouts(h, 0, kDefaultWriteTimeoutMs);
}

class SerialPortWin32 final : public FTDIdll {
public:
    explicit SerialPortWin32(SerialPortSetup setup) : setup_(std::move(setup)) {}
    ~SerialPortWin32() override
    {
        for (auto& [h, port] : open_)
            if (port->handle != INVALID_HANDLE_VALUE) ::CloseHandle(port->handle);
    }

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override
    {
        if (!count) return FT_INVALID_PARAMETER;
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

        // No sharing: while we hold the port, a probe of it answers busy.
        const HANDLE h = ::CreateFileW(wide(it->path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return FT_DEVICE_NOT_OPENED;
        if (!configureRaw(h)) {
            ::CloseHandle(h);
            return FT_DEVICE_NOT_OPENED;
        }
        ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
        auto port = std::make_shared<Port>();
        port->handle = h;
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
        ::CloseHandle(port->handle);
        port->handle = INVALID_HANDLE_VALUE;
        return FT_OK;
    }

    FT_STATUS FT_ResetDevice(FT_HANDLE handle) override
    {
        return withPort(handle, [](Port& p) -> FT_STATUS {
            return ::PurgeComm(p.handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR) ? FT_OK
                                                                                                         : FT_IO_ERROR;
        });
    }

    FT_STATUS FT_SetBaudRate(FT_HANDLE handle, std::uint32_t baud) override
    {
        if (baud == 0) return withPort(handle, [](Port&) -> FT_STATUS { return FT_INVALID_BAUD_RATE; });
        return changeDcb(handle, FT_INVALID_BAUD_RATE, [&](DCB& dcb) -> FT_STATUS {
            dcb.BaudRate = baud;
            return FT_OK;
        });
    }

    FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                        std::uint8_t parity) override
    {
        if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4)
            return withPort(handle, [](Port&) -> FT_STATUS { return FT_INVALID_PARAMETER; });
        return changeDcb(handle, FT_IO_ERROR, [&](DCB& dcb) -> FT_STATUS {
            dcb.ByteSize = wordLength;
            dcb.StopBits = stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
            dcb.Parity = parity;  // none, odd, even, mark, space: the same numbers
            dcb.fParity = parity != 0;
            return FT_OK;
        });
    }

    FT_STATUS FT_SetFlowControl(FT_HANDLE handle, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override
    {
        return changeDcb(handle, FT_IO_ERROR, [&](DCB& dcb) -> FT_STATUS {
            dcb.fOutxCtsFlow = FALSE;
            dcb.fRtsControl = RTS_CONTROL_ENABLE;
            dcb.fOutxDsrFlow = FALSE;
            dcb.fDtrControl = DTR_CONTROL_ENABLE;
            dcb.fOutX = FALSE;
            dcb.fInX = FALSE;
            switch (flow) {
            case 0x0000: return FT_OK;
            case 0x0100:
                dcb.fOutxCtsFlow = TRUE;
                dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
                return FT_OK;
            case 0x0200:
                dcb.fOutxDsrFlow = TRUE;
                dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
                return FT_OK;
            case 0x0400:
                dcb.fOutX = TRUE;
                dcb.fInX = TRUE;
                dcb.XonChar = static_cast<char>(xon);
                dcb.XoffChar = static_cast<char>(xoff);
                return FT_OK;
            default: return FT_INVALID_PARAMETER;
            }
        });
    }

    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t toRead, std::uint32_t* read) override
    {
        if (!read || (toRead > 0 && !buffer)) return FT_INVALID_PARAMETER;
        *read = 0;
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            if (toRead == 0) return FT_OK;
            DWORD got = 0;
            if (!::ReadFile(p.handle, buffer, toRead, &got, nullptr)) return FT_IO_ERROR;
            *read = got;
            return FT_OK;
        });
    }

    FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t toWrite, std::uint32_t* written) override
    {
        if (!written || (toWrite > 0 && !buffer)) return FT_INVALID_PARAMETER;
        *written = 0;
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            if (toWrite == 0) return FT_OK;
            DWORD done = 0;
            const BOOL ok = ::WriteFile(p.handle, buffer, toWrite, &done, nullptr);
            *written = done;
            // A write time-out is not an error: *written tells what went out.
            return ok || ::GetLastError() == ERROR_TIMEOUT ? FT_OK : FT_IO_ERROR;
        });
    }

    FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) override
    {
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            if (mask & ~(FT_PURGE_RX | FT_PURGE_TX)) return FT_INVALID_PARAMETER;
            DWORD flags = 0;
            if (mask & FT_PURGE_RX) flags |= PURGE_RXABORT | PURGE_RXCLEAR;
            if (mask & FT_PURGE_TX) flags |= PURGE_TXABORT | PURGE_TXCLEAR;
            if (flags == 0) return FT_OK;
            return ::PurgeComm(p.handle, flags) ? FT_OK : FT_IO_ERROR;
        });
    }

    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t* rxBytes) override
    {
        if (!rxBytes) return FT_INVALID_PARAMETER;
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            COMSTAT stat{};
            DWORD errors = 0;
            // Fails once the cable is pulled (the handle goes bad).
            if (!::ClearCommError(p.handle, &errors, &stat)) return FT_IO_ERROR;
            *rxBytes = stat.cbInQue;
            return FT_OK;
        });
    }

    FT_STATUS FT_GetStatus(FT_HANDLE handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                           std::uint32_t* eventWord) override
    {
        if (!rxBytes || !txBytes || !eventWord) return FT_INVALID_PARAMETER;
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            COMSTAT stat{};
            DWORD errors = 0;
            if (!::ClearCommError(p.handle, &errors, &stat)) return FT_IO_ERROR;
            *rxBytes = stat.cbInQue;
            *txBytes = stat.cbOutQue;
            *eventWord = 0;
            return FT_OK;
        });
    }

    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) override
    {
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            return applyTimeouts(p.handle, readMs, writeMs) ? FT_OK : FT_IO_ERROR;
        });
    }

    FT_STATUS FT_GetModemStatus(FT_HANDLE handle, std::uint32_t* status) override
    {
        if (!status) return FT_INVALID_PARAMETER;
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            DWORD lines = 0;
            if (!::GetCommModemStatus(p.handle, &lines)) return FT_IO_ERROR;
            // MS_CTS_ON 0x10, MS_DSR_ON 0x20, MS_RING_ON 0x40, MS_RLSD_ON 0x80: FTDI's bits.
            *status = lines & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
            return FT_OK;
        });
    }

    FT_STATUS FT_SetDtr(FT_HANDLE handle) override { return escape(handle, SETDTR); }
    FT_STATUS FT_ClrDtr(FT_HANDLE handle) override { return escape(handle, CLRDTR); }
    FT_STATUS FT_SetRts(FT_HANDLE handle) override { return escape(handle, SETRTS); }
    FT_STATUS FT_ClrRts(FT_HANDLE handle) override { return escape(handle, CLRRTS); }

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
        return win32_serial::comPortName(n);
    }

    int probePort(std::uint32_t n) const override
    {
        const std::string name = portName(n);
        if (name.empty()) return ERROR_FILE_NOT_FOUND;
        const HANDLE h = ::CreateFileW(wide(openName(name)).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = ::GetLastError();
            return err == 0 ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(err);
        }
        ::CloseHandle(h);
        return 0;
    }

private:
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
        if (port->handle == INVALID_HANDLE_VALUE) return FT_INVALID_HANDLE;
        return op(*port);
    }

    // Reads the DCB, lets `change` edit it and writes it back; a refused DCB
    // answers `refused`.
    template <class Change>
    FT_STATUS changeDcb(FT_HANDLE handle, FT_STATUS refused, Change change)
    {
        return withPort(handle, [&](Port& p) -> FT_STATUS {
            DCB dcb{};
            dcb.DCBlength = sizeof dcb;
            if (!::GetCommState(p.handle, &dcb)) return FT_IO_ERROR;
            const FT_STATUS s = change(dcb);
            if (s != FT_OK) return s;
            return ::SetCommState(p.handle, &dcb) ? FT_OK : refused;
        });
    }

    FT_STATUS escape(FT_HANDLE handle, DWORD function)
    {
        return withPort(handle,
                        [&](Port& p) -> FT_STATUS { return ::EscapeCommFunction(p.handle, function) ? FT_OK : FT_IO_ERROR; });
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
            if (!win32_serial::comPortExists(openName(setup_.port))) return devices;
            Device d;
            d.path = openName(setup_.port);
            d.serial = "PORT0";
            d.description = platform::utf8ToCp1252("Serial port " + setup_.port);
            devices.push_back(std::move(d));
            return devices;
        }
        for (const auto& p : win32_serial::scanComPorts()) {
            if (!p.ftdi || (p.vid != 0 && p.vid != kFtdiVendor)) continue;
            Device d;
            d.path = openName(p.name);
            d.serial = platform::utf8ToCp1252(p.serial.empty() ? p.name : p.serial);
            d.description = platform::utf8ToCp1252(p.description.empty() ? "USB Serial Port" : p.description);
            d.id = (std::uint32_t{p.vid} << 16) | p.pid;
            d.locid = p.number;
            devices.push_back(std::move(d));
        }
        return devices;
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
    return std::make_shared<SerialPortWin32>(setup);
}

}  // namespace usb
