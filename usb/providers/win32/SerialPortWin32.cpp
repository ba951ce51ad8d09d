// The serialport provider on Windows: the COM ports of FTDI's VCP driver
// (or one given port), opened exclusively through CreateFileW, set up with
// a DCB, read and written synchronously under COMMTIMEOUTS.
#include "ComPorts.h"
#include "platform/TextCodec.h"
#include "platform/win32/SystemMessage.h"
#include "usb/providers/SerialPortBase.h"

#include <windows.h>

namespace usb {
namespace {

constexpr std::uint32_t kFtdiVendor = 0x0403;

// Converts in two calls, the first only measuring. Empty text returns early because
// MultiByteToWideChar rejects a length of 0. Lengths are explicit, so no terminator is counted in
// n.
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
    // Writes the name afresh from its number: "com12" and "\\.\COM12" both become "\\.\COM12".
    // Anything that is not a COM name passes through unchanged.
    if (auto n = win32_serial::comPortNumber(port)) return "\\\\.\\COM" + std::to_string(*n);
    return port;
}

// "COM12" for "\\.\COM12".
std::string userName(const std::string& path)
{
    const std::string prefix = "\\\\.\\";
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

// Read time-out 0: answer at once with what is queued; otherwise wait up to
// readMs for all the bytes asked for.
bool applyTimeouts(HANDLE h, std::uint32_t readMs, std::uint32_t writeMs)
{
    COMMTIMEOUTS t{};
    if (readMs == 0) {
        // MAXDWORD here with both read totals at 0 is the Win32 setting for returning at once. In
        // the other branch the interval stays 0, so gaps between bytes do not end a read early.
        t.ReadIntervalTimeout = MAXDWORD;
    } else {
        t.ReadTotalTimeoutConstant = readMs;
    }
    // A writeMs of 0 means no write time-out at all, so a write may then block for as long as the
    // line is held.
    t.WriteTotalTimeoutConstant = writeMs;
    return ::SetCommTimeouts(h, &t) != 0;
}

// Brings a fresh handle to 8N1 without flow control, in a form that passes every byte through
// unchanged. It starts from the driver's current DCB so that fields not set here keep valid
// values. False means one of the steps failed; the handle stays open and the caller must close it.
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
    // XON/XOFF handling would take those two byte values out of the data stream, and fNull below
    // would drop zero bytes.
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // With this set, a line error would block further reads and writes until ClearCommError is
    // called.
    dcb.fAbortOnError = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    return ::SetCommState(h, &dcb) && ::SetupComm(h, 4096, 4096) &&
           applyTimeouts(h, 0, SerialPortBase::kDefaultWriteTimeoutMs);
}

// An open COM port; the time-outs live in its COMMTIMEOUTS.
class OpenComPort final : public SerialPortBase::Port {
public:
    // Takes ownership of the handle, which must be open and already configured.
    OpenComPort(const SerialPortBase::Device& device, HANDLE handle) : Port(device), handle_(handle) {}
    ~OpenComPort() override
    {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }

    // Marks the handle invalid after closing, so that the destructor does not close it a second
    // time.
    void close() override
    {
        ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

    // Discards both queues and aborts pending transfers; baud rate, framing, flow control and
    // time-outs stay as they are.
    FT_STATUS reset() override
    {
        return ::PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR) ? FT_OK
                                                                                                   : FT_IO_ERROR;
    }

    FT_STATUS setBaudRate(std::uint32_t baud) override
    {
        if (baud == 0) return FT_INVALID_BAUD_RATE;
        // A rate the driver refuses is reported as FT_INVALID_BAUD_RATE, whereas failing to read
        // the DCB gives FT_IO_ERROR.
        return changeDcb(FT_INVALID_BAUD_RATE, [&](DCB& dcb) -> FT_STATUS {
            dcb.BaudRate = baud;
            return FT_OK;
        });
    }

    FT_STATUS setDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits, std::uint8_t parity) override
    {
        return changeDcb(FT_IO_ERROR, [&](DCB& dcb) -> FT_STATUS {
            dcb.ByteSize = wordLength;
            // Only 2 selects two stop bits; every other value means one.
            dcb.StopBits = stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
            dcb.Parity = parity;  // none, odd, even, mark, space: the same numbers
            dcb.fParity = parity != 0;
            return FT_OK;
        });
    }

    FT_STATUS setFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override
    {
        return changeDcb(FT_IO_ERROR, [&](DCB& dcb) -> FT_STATUS {
            // All handshakes are switched off first, so changing from one mode to another leaves
            // nothing of the old one behind. The edits touch a local copy, and an unknown mode
            // returns before SetCommState, leaving the port unchanged.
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
                // The two characters are used in this mode only; the other modes ignore the xon
                // and xoff arguments.
                dcb.XonChar = static_cast<char>(xon);
                dcb.XoffChar = static_cast<char>(xoff);
                return FT_OK;
            default: return FT_INVALID_PARAMETER;
            }
        });
    }

    FT_STATUS setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override
    {
        return applyTimeouts(handle_, readMs, writeMs) ? FT_OK : FT_IO_ERROR;
    }

    FT_STATUS read(void* buffer, std::uint32_t toRead, std::uint32_t& read) override
    {
        DWORD got = 0;
        // Running into the read time-out is a success with fewer bytes, possibly 0, so callers
        // must look at `read`. On failure `read` is not touched.
        if (!::ReadFile(handle_, buffer, toRead, &got, nullptr)) return FT_IO_ERROR;
        read = got;
        return FT_OK;
    }

    FT_STATUS write(const void* buffer, std::uint32_t toWrite, std::uint32_t& written) override
    {
        DWORD done = 0;
        const BOOL ok = ::WriteFile(handle_, buffer, toWrite, &done, nullptr);
        // Set before the result is judged, so the count is passed on even when the write fails.
        written = done;
        // A write time-out is not an error: `written` tells what went out.
        return ok || ::GetLastError() == ERROR_TIMEOUT ? FT_OK : FT_IO_ERROR;
    }

    FT_STATUS purge(bool rx, bool tx) override
    {
        DWORD flags = 0;
        // The abort flag ends pending operations, the clear flag empties the driver's buffer; each
        // direction needs its own pair.
        if (rx) flags |= PURGE_RXABORT | PURGE_RXCLEAR;
        if (tx) flags |= PURGE_TXABORT | PURGE_TXCLEAR;
        return ::PurgeComm(handle_, flags) ? FT_OK : FT_IO_ERROR;
    }

    FT_STATUS queues(std::uint32_t& rx, std::uint32_t* tx) override
    {
        // ClearCommError is the call that reports queue sizes; it also resets the driver's error
        // flags, which are dropped here. A caller not interested in the output queue passes null
        // for tx.
        COMSTAT stat{};
        DWORD errors = 0;
        // Fails once the cable is pulled (the handle goes bad).
        if (!::ClearCommError(handle_, &errors, &stat)) return FT_IO_ERROR;
        rx = stat.cbInQue;
        if (tx) *tx = stat.cbOutQue;
        return FT_OK;
    }

    FT_STATUS modemStatus(std::uint32_t& status) override
    {
        DWORD lines = 0;
        if (!::GetCommModemStatus(handle_, &lines)) return FT_IO_ERROR;
        // MS_CTS_ON 0x10, MS_DSR_ON 0x20, MS_RING_ON 0x40, MS_RLSD_ON 0x80: FTDI's bits.
        status = lines & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
        return FT_OK;
    }

    FT_STATUS setModemLine(SerialPortBase::ModemLine line, bool on) override
    {
        // Win32 treats setting a line by hand as an error while that line is under handshake
        // control, for example RTS after flow mode 0x0100.
        const DWORD function = line == SerialPortBase::ModemLine::Dtr ? (on ? SETDTR : CLRDTR)
                                                                      : (on ? SETRTS : CLRRTS);
        return ::EscapeCommFunction(handle_, function) ? FT_OK : FT_IO_ERROR;
    }

private:
    // Reads the DCB, lets `change` edit it and writes it back; a refused DCB
    // answers `refused`.
    template <class Change>
    FT_STATUS changeDcb(FT_STATUS refused, Change change)
    {
        // Every setter goes through this read, edit and write cycle, so changing the baud rate
        // keeps the framing and flow control set earlier.
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!::GetCommState(handle_, &dcb)) return FT_IO_ERROR;
        const FT_STATUS s = change(dcb);
        if (s != FT_OK) return s;
        return ::SetCommState(handle_, &dcb) ? FT_OK : refused;
    }

    HANDLE handle_;
};

class SerialPortWin32 final : public SerialPortBase {
public:
    explicit SerialPortWin32(SerialPortSetup setup) : SerialPortBase(std::move(setup)) {}

    // FT_SetLatencyTimer stays FT_NOT_SUPPORTED: the VCP driver reads the
    // timer from its own settings when the port is opened.
    std::string latencyTimerAdvice() const override
    {
        return "on Windows it belongs to the FTDI driver's settings (Device Manager, the COM port's "
               "Properties, Port Settings, Advanced, Latency Timer (msec): 1)";
    }

    std::string noDeviceAdvice() const override
    {
        return "The FTDI cable needs FTDI's USB driver, which Windows Update installs when the cable is plugged "
               "in: in Device Manager the cable shows as \"USB Serial Port (COMn)\" under Ports (COM & LPT); "
               "under Other devices, or with a yellow mark, its driver is missing.";
    }

    // A given port in the form CreateFileW and avrdude need (\\.\COM12 for
    // COM12).
    std::string portName(std::uint32_t n) const override
    {
        if (!setup().port.empty()) return n == 0 ? openName(setup().port) : std::string();
        return SerialPortBase::portName(n);
    }

    // Tests whether port n can be opened by opening it exclusively and closing it again. Returns 0
    // on success and the Win32 error code otherwise, such as ERROR_ACCESS_DENIED when the port is
    // already held.
    int probePort(std::uint32_t n) const override
    {
        const std::string name = portName(n);
        if (name.empty()) return ERROR_FILE_NOT_FOUND;
        const HANDLE h = ::CreateFileW(wide(openName(name)).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = ::GetLastError();
            // A failure must not look like success, so an error code of 0 is replaced.
            return err == 0 ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(err);
        }
        ::CloseHandle(h);
        return 0;
    }

protected:
    std::string enumeratedPortName(std::uint32_t n) const override { return win32_serial::comPortName(n); }
    std::string displayPath(const std::string& path) const override { return userName(openName(path)); }

    std::unique_ptr<Port> openPort(const Device& device) override
    {
        // No sharing: while we hold the port, a probe of it answers busy.
        const HANDLE h = ::CreateFileW(wide(device.path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            // Read at once, since later calls may overwrite the thread's last error.
            const DWORD error = ::GetLastError();
            const std::string port = userName(device.path);
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                noteProblem({"port " + port + " does not exist", ""});
            else if (error == ERROR_ACCESS_DENIED)
                noteProblem({"cannot open port " + port + ": " + platform::systemMessage(error),
                             "Another program holds the port: close it (a terminal program, another QV7 Flash) "
                             "and try again."});
            else
                noteProblem({"cannot open port " + port + ": " + platform::systemMessage(error), ""});
            return nullptr;
        }
        // CreateFileW can also open things that are not serial ports; for those, GetCommState
        // inside configureRaw fails. The handle has no owner yet and is closed here by hand.
        if (!configureRaw(h)) {
            noteProblem({"port " + userName(device.path) + " is not a serial port: " + platform::systemMessage(::GetLastError()),
                         ""});
            ::CloseHandle(h);
            return nullptr;
        }
        ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
        // From here on the port object owns the handle. The purge before it drops bytes that
        // arrived before the port was configured.
        return std::make_unique<OpenComPort>(device, h);
    }

    std::vector<Device> scan() const override
    {
        std::vector<Device> devices;
        if (!setup().port.empty()) {
            if (!win32_serial::comPortExists(openName(setup().port))) {
                noteProblem({"port " + setup().port + " does not exist", ""});
                return devices;
            }
            Device d;
            d.path = openName(setup().port);
            d.serial = "PORT0";
            d.description = platform::utf8ToCp1252("Serial port " + userName(d.path));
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
};

}  // namespace

std::shared_ptr<FTDIdll> createSerialPortProvider(const SerialPortSetup& setup)
{
    // The constructor takes the setup by value and moves that copy into the base, so the caller's
    // object is left unchanged.
    return std::make_shared<SerialPortWin32>(setup);
}

}  // namespace usb
