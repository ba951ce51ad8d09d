// FakeFtdi: a scriptable FT_* provider for tests. It stands in for the D2XX
// library and one serial line to a board, and records what the code under
// test did with it.
//
// What a test can script:
//   - the attached devices (serial, description, type, id, locid, flags);
//   - the status of any FT_* call by name, always or for the next n calls;
//   - bytes arriving in the receive queue, at once or at a time of the
//     injected clock (FT_GetQueueStatus, FT_Read and FT_Purge see only the
//     bytes that have arrived by clock.now());
//   - a responder run after every successful FT_Write, which may queue
//     replies (a scripted board);
//   - the probe result of each COM port, also one that holds only while a
//     device is open (the chip's own port shows up as busy);
//   - the transmit count of FT_GetStatus, the modem status, and signalling
//     of the event object given to FT_SetEventNotification.
//
// What it records: every call (name, handle, arguments as text, answered
// status) and the bytes of every successful FT_Write with its boundaries.
//
// A call scripted to fail answers its status and has no effect. Calls on a
// handle that is not open answer FT_INVALID_HANDLE. Opening a device that is
// already open answers FT_DEVICE_NOT_OPENED, as the library does.
//
// Texts (serials, descriptions) are 8-bit text exactly as the chip stores it.
// Thread-safe: every member takes the fake's lock; the responder runs
// without the lock held, on the thread that called FT_Write.
#pragma once

#include "platform/Clock.h"
#include "platform/EventObject.h"
#include "usb/FTDIdll.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct FakeDevice {
    std::string serial;       // up to 16 bytes reach the node; longer is cut there
    std::string description;  // up to 64 bytes reach the node
    std::uint32_t type = 5;   // FT232R
    std::uint32_t id = 0x04036001;
    std::uint32_t locid = 0;
    std::uint32_t flags = 0;
};

struct FakeCall {
    std::string name;           // "FT_Write", "FT_OpenEx", ..., "probePort"
    usb::FT_HANDLE handle = 0;  // 0 for calls without a handle
    std::string args;           // main arguments, e.g. "57600", "8,0,0", "\"QV7A\",1"
    usb::FT_STATUS status = usb::FT_OK;
    // name + "(" + args + ")", e.g. "FT_SetBaudRate(57600)".
    std::string text() const { return name + "(" + args + ")"; }
};

// Line settings last given to the open device.
struct FakeLineSettings {
    std::uint32_t baud = 0;
    std::uint8_t wordLength = 0, stopBits = 0, parity = 0;
    std::uint16_t flow = 0;
    std::uint8_t xon = 0, xoff = 0;
    bool dtr = false, rts = false;
};

class FakeFtdi : public usb::FTDIdll {
public:
    using Bytes = std::vector<std::uint8_t>;
    // Runs after every successful FT_Write with the bytes of that write.
    using Responder = std::function<void(FakeFtdi& fake, const Bytes& written)>;

    // Without a clock every delivery is immediate and deliverAt/After throw
    // std::logic_error. The clock must outlive the fake.
    explicit FakeFtdi(const platform::Clock* clock = nullptr);

    // --- devices ------------------------------------------------------------
    void addDevice(FakeDevice device);
    void setDevices(std::vector<FakeDevice> devices);
    std::vector<FakeDevice> devices() const;
    // True while some handle has the device with this serial open.
    bool isOpen(const std::string& serial) const;
    std::size_t openHandleCount() const;

    // --- scripted statuses ----------------------------------------------------
    // `call` answers `status` for the next `times` calls (all calls when
    // times < 0). FT_OK removes the script for that call.
    void failWith(const std::string& call, usb::FT_STATUS status, int times = -1);
    void clearFailures();

    // --- record ---------------------------------------------------------------
    std::vector<FakeCall> calls() const;
    // FakeCall::text() of every call, in order.
    std::vector<std::string> callTexts() const;
    // Texts of the calls with this name only.
    std::vector<std::string> callTexts(const std::string& name) const;
    int callCount(const std::string& name) const;
    // Bytes of every successful FT_Write, one entry per write.
    std::vector<Bytes> writes() const;
    // All written bytes run together.
    Bytes writtenBytes() const;
    std::string writtenText() const;
    void clearRecord();  // calls and writes

    // --- receive queue ----------------------------------------------------------
    // Bytes arrive now (in order after everything already queued).
    void deliver(const Bytes& bytes);
    void deliver(std::string_view text);
    // Bytes arrive when the clock reaches `at` (absolute clock time) or
    // now + `delay`. Queued bytes stay in arrival order; bytes with the same
    // arrival time keep the order they were queued in.
    void deliverAt(platform::Millis at, const Bytes& bytes);
    void deliverAt(platform::Millis at, std::string_view text);
    void deliverAfter(platform::Millis delay, const Bytes& bytes);
    void deliverAfter(platform::Millis delay, std::string_view text);
    std::size_t arrivedCount() const;  // what FT_GetQueueStatus would answer
    std::size_t queuedCount() const;   // arrived and still to come

    void setResponder(Responder responder);
    // From now on FT_Read waits, as the library does, up to the read time-out
    // set with FT_SetTimeouts for the bytes asked for: it advances `clock`
    // (the fake's own clock) to the next scripted arrival until enough have
    // arrived or the time-out has passed. Without this FT_Read answers at
    // once with what has arrived, as a provider whose reads cannot wait.
    void waitOnReads(platform::SimulatedClock& clock);
    // A responder for the line protocol: collects written bytes up to each CR
    // and delivers answer(line) at once (line without its CR; an empty answer
    // delivers nothing). Bytes without a CR after them wait for the next write.
    static Responder lineResponder(std::function<std::string(const std::string& line)> answer);

    // --- status, modem lines, events --------------------------------------------
    void setTxQueueCount(std::uint32_t count);
    void setEventWord(std::uint32_t word);
    void setModemStatus(std::uint32_t status);
    FakeLineSettings lineSettings() const;
    std::uint32_t notificationMask() const;
    platform::EventObject* notificationEvent() const;
    // Signals the event given to FT_SetEventNotification; false when none is set.
    bool signalEvent();

    // --- COM ports --------------------------------------------------------------
    // Default names: "COMn" up to 9, "\\.\COMn" from 10 on.
    void setPortName(std::uint32_t n, std::string name);
    // Probe answer of port n (default: 2, not found).
    void setProbeResult(std::uint32_t n, int code);
    // Probe answer of port n while at least one device is open (e.g. 5, busy);
    // std::nullopt removes it.
    void setProbeResultWhileOpen(std::uint32_t n, std::optional<int> code);
    // The port openedPortNumber names for device `index` while it is open
    // (a provider that opens devices through their port); default: none.
    void setOpenedThroughPort(std::uint32_t index, int n);

    // --- FTDIdll ------------------------------------------------------------------
    usb::FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override;
    usb::FT_STATUS FT_GetDeviceInfoList(usb::FT_DEVICE_LIST_INFO_NODE* list, std::uint32_t* count) override;
    usb::FT_STATUS FT_OpenEx(const std::string& arg, std::uint32_t flags, usb::FT_HANDLE* handle) override;
    usb::FT_STATUS FT_Close(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_ResetDevice(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_SetBaudRate(usb::FT_HANDLE handle, std::uint32_t baud) override;
    usb::FT_STATUS FT_SetDataCharacteristics(usb::FT_HANDLE handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                             std::uint8_t parity) override;
    usb::FT_STATUS FT_SetFlowControl(usb::FT_HANDLE handle, std::uint16_t flow, std::uint8_t xon,
                                     std::uint8_t xoff) override;
    usb::FT_STATUS FT_Read(usb::FT_HANDLE handle, void* buffer, std::uint32_t toRead, std::uint32_t* read) override;
    usb::FT_STATUS FT_Write(usb::FT_HANDLE handle, const void* buffer, std::uint32_t toWrite,
                            std::uint32_t* written) override;
    usb::FT_STATUS FT_Purge(usb::FT_HANDLE handle, std::uint32_t mask) override;
    usb::FT_STATUS FT_GetQueueStatus(usb::FT_HANDLE handle, std::uint32_t* rxBytes) override;
    usb::FT_STATUS FT_GetStatus(usb::FT_HANDLE handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                                std::uint32_t* eventWord) override;
    usb::FT_STATUS FT_CyclePort(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_SetTimeouts(usb::FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) override;
    usb::FT_STATUS FT_SetLatencyTimer(usb::FT_HANDLE handle, std::uint8_t ms) override;
    usb::FT_STATUS FT_GetModemStatus(usb::FT_HANDLE handle, std::uint32_t* status) override;
    usb::FT_STATUS FT_SetDtr(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_ClrDtr(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_SetRts(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_ClrRts(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_GetDeviceInfo(usb::FT_HANDLE handle, std::uint32_t* type, std::uint32_t* id, char* serial,
                                    char* description, void* reserved) override;
    usb::FT_STATUS FT_SetEventNotification(usb::FT_HANDLE handle, std::uint32_t mask,
                                           platform::EventObject* event) override;
    std::string portName(std::uint32_t n) const override;
    int probePort(std::uint32_t n) const override;
    int openedPortNumber(std::uint32_t index) const override;

    // What noDeviceAdvice() answers ("" until set).
    std::string noDeviceAdviceText;
    std::string noDeviceAdvice() const override { return noDeviceAdviceText; }

private:
    struct Script {
        usb::FT_STATUS status;
        int times;  // < 0: always
    };
    struct Arrival {
        std::int64_t atMs;
        std::uint8_t byte;
    };

    // All of these expect mutex_ held.
    std::int64_t nowMs() const;
    // Records the call; answers the scripted status, else FT_INVALID_HANDLE
    // for a handle that is not open (when `handle` is given), else FT_OK.
    usb::FT_STATUS begin(const std::string& name, std::optional<usb::FT_HANDLE> handle, std::string args);
    // Sets the status of the last record and answers it.
    usb::FT_STATUS finish(usb::FT_STATUS status);
    std::size_t arrivedLocked() const;
    void queueLocked(std::int64_t atMs, const Bytes& bytes);
    usb::FT_STATUS simple(const char* name, usb::FT_HANDLE handle, std::string args,
                          const std::function<void()>& effect = {});

    const platform::Clock* clock_;
    platform::SimulatedClock* waitClock_ = nullptr;
    std::uint32_t readTimeoutMs_ = 0;
    mutable std::mutex mutex_;
    std::vector<FakeDevice> devices_;
    std::vector<FakeDevice> snapshot_;
    std::map<usb::FT_HANDLE, std::size_t> open_;  // handle -> index into devices_
    std::map<std::uint32_t, int> openedThroughPort_;
    usb::FT_HANDLE nextHandle_ = 1;
    std::map<std::string, Script> scripts_;
    mutable std::vector<FakeCall> calls_;
    std::vector<Bytes> writes_;
    std::deque<Arrival> rx_;
    Responder responder_;
    std::uint32_t txCount_ = 0, eventWord_ = 0, modemStatus_ = 0;
    FakeLineSettings line_;
    std::uint32_t eventMask_ = 0;
    platform::EventObject* event_ = nullptr;
    std::map<std::uint32_t, std::string> portNames_;
    std::map<std::uint32_t, int> probe_;
    std::map<std::uint32_t, int> probeWhileOpen_;
};

}  // namespace testsupport
