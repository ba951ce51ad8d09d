// The part of the serialport provider that is the same on every system: the
// device snapshot behind FT_CreateDeviceInfoList / FT_GetDeviceInfoList,
// finding a device by serial number or description for FT_OpenEx, the table
// of open handles, the argument checks of the FT_* calls and the per-call
// handle lookup. The system's own part derives from it: it says which ports
// are attached (scan) and opens one (openPort), and its Port does the calls
// on an open port.
// Thread-safe: the table and the snapshot are guarded by one mutex, every
// call on an open port holds that port's mutex while the Port works.
#pragma once

#include "usb/FTDIdll.h"
#include "usb/providers/SerialPortProvider.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace usb {

class SerialPortBase : public FTDIdll {
public:
    // The write time-out of a freshly opened port, in ms.
    static constexpr std::uint32_t kDefaultWriteTimeoutMs = 2000;

    // One device as the enumeration shows it; texts are 8-bit (Windows-1252).
    struct Device {
        std::string serial;
        std::string description;
        std::string path;    // what the system opens; equal paths are the same device
        std::string osName;  // the system's own name where it needs one ("ttyUSB0"); "" otherwise
        std::uint32_t type = 3;
        std::uint32_t id = 0;
        std::uint32_t locid = 0;
    };

    enum class ModemLine { Dtr, Rts };

    // One open device. The system's subclass holds the handle, closes it in
    // close() and, if still open, in its destructor. Every function below is
    // called with the port's mutex held and only while the port is open;
    // arguments have been checked already (pointers not null, lengths that
    // fit the buffers).
    class Port {
    public:
        explicit Port(Device device) : device_(std::move(device)) {}
        virtual ~Port() = default;
        Port(const Port&) = delete;
        Port& operator=(const Port&) = delete;

        const Device& device() const { return device_; }

        virtual void close() = 0;
        virtual FT_STATUS reset() = 0;
        virtual FT_STATUS setBaudRate(std::uint32_t baud) = 0;
        // wordLength 7 or 8, stopBits 0 (one) or 2, parity 0..4 (none, odd,
        // even, mark, space).
        virtual FT_STATUS setDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits,
                                                 std::uint8_t parity) = 0;
        virtual FT_STATUS setFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) = 0;
        virtual FT_STATUS setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) = 0;
        // toRead / toWrite > 0; read / written start at 0.
        virtual FT_STATUS read(void* buffer, std::uint32_t toRead, std::uint32_t& read) = 0;
        virtual FT_STATUS write(const void* buffer, std::uint32_t toWrite, std::uint32_t& written) = 0;
        // At least one of rx, tx.
        virtual FT_STATUS purge(bool rx, bool tx) = 0;
        // Bytes waiting to be read; also the bytes waiting to go out when tx
        // is not null.
        virtual FT_STATUS queues(std::uint32_t& rx, std::uint32_t* tx) = 0;
        // FTDI's modem status bits: CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80.
        virtual FT_STATUS modemStatus(std::uint32_t& status) = 0;
        virtual FT_STATUS setModemLine(ModemLine line, bool on) = 0;

    private:
        friend class SerialPortBase;
        std::mutex mutex_;
        bool open_ = true;
        Device device_;
    };

    explicit SerialPortBase(SerialPortSetup setup) : setup_(std::move(setup)) {}
    ~SerialPortBase() override = default;  // the Ports close what is still open

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override;
    FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, std::uint32_t* count) override;
    FT_STATUS FT_OpenEx(const std::string& arg, std::uint32_t flags, FT_HANDLE* handle) override;
    FT_STATUS FT_Close(FT_HANDLE handle) override;
    FT_STATUS FT_ResetDevice(FT_HANDLE handle) override;
    FT_STATUS FT_SetBaudRate(FT_HANDLE handle, std::uint32_t baud) override;
    FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                        std::uint8_t parity) override;
    FT_STATUS FT_SetFlowControl(FT_HANDLE handle, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override;
    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t toRead, std::uint32_t* read) override;
    FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t toWrite, std::uint32_t* written) override;
    FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) override;
    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t* rxBytes) override;
    FT_STATUS FT_GetStatus(FT_HANDLE handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                           std::uint32_t* eventWord) override;
    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) override;
    FT_STATUS FT_GetModemStatus(FT_HANDLE handle, std::uint32_t* status) override;
    FT_STATUS FT_SetDtr(FT_HANDLE handle) override;
    FT_STATUS FT_ClrDtr(FT_HANDLE handle) override;
    FT_STATUS FT_SetRts(FT_HANDLE handle) override;
    FT_STATUS FT_ClrRts(FT_HANDLE handle) override;
    FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, std::uint32_t* type, std::uint32_t* id, char* serial,
                               char* description, void* reserved) override;

    // The given port as number 0 (and nothing else), or the system's own
    // namespace (enumeratedPortName).
    std::string portName(std::uint32_t n) const override;
    // What the last scan or openPort noted (noteProblem).
    DeviceProblem deviceProblem() const override;
    // The path of snapshot entry `index` as the system names it (displayPath).
    std::string devicePortName(std::uint32_t index) const override;
    // The n whose portName is snapshot entry `index`'s port (compared as the
    // user names them), while that entry is open; -1 otherwise.
    int openedPortNumber(std::uint32_t index) const override;

protected:
    const SerialPortSetup& setup() const { return setup_; }

    // The devices attached now (not the snapshot), in enumeration order.
    virtual std::vector<Device> scan() const = 0;
    // Opens and configures `device` exclusively (raw 8N1 at 9600 baud, no
    // flow control, read time-out 0, write time-out kDefaultWriteTimeoutMs);
    // null when the system refuses (FT_DEVICE_NOT_OPENED).
    virtual std::unique_ptr<Port> openPort(const Device& device) = 0;
    // Port n of the system's namespace when no port was given.
    virtual std::string enumeratedPortName(std::uint32_t n) const = 0;
    // How the user names the port at `path` ("\\\\.\\COM12" is "COM12");
    // the path itself by default.
    virtual std::string displayPath(const std::string& path) const { return path; }

    // Why scan() or openPort() found or opened nothing (deviceProblem());
    // scan() and openPort() may call it (thread-safe, also from const scan()).
    void noteProblem(DeviceProblem problem) const;

    // Runs op(Port&) on the open port `handle` with its mutex held;
    // FT_INVALID_HANDLE for a handle that is not (or no longer) open.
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
        std::lock_guard lock(port->mutex_);
        if (!port->open_) return FT_INVALID_HANDLE;
        return op(*port);
    }

private:
    FT_STATUS modemLine(FT_HANDLE handle, ModemLine line, bool on);
    bool isOpenLocked(const std::string& path) const;

    SerialPortSetup setup_;
    mutable std::mutex mutex_;
    mutable std::mutex problemMutex_;
    mutable DeviceProblem problem_;
    std::vector<Device> snapshot_;
    std::map<FT_HANDLE, std::shared_ptr<Port>> open_;
    FT_HANDLE nextHandle_ = 1;
};

}  // namespace usb
