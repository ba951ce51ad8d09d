// qv7_com: the board-communication unit. It owns the device wrapper, the
// device tables of the last enumeration, the transfer buffer, and speaks the
// board's line protocol and block transfer over the open device.
//
// Thread: everything runs on the window thread. Waits go through the
// injected clock; delayMs also processes pending window messages. The reply
// and byte waits block in the provider (a read with a time-out) until data
// arrives or their deadline passes; a provider whose reads cannot wait is
// polled every millisecond instead.
// Texts are UTF-8 here and Windows-1252 on the wire.
//
// Errors: a silent board never raises (a missing reply is NoValue "-9999", a
// missing byte 0). intOfReply / floatOfReply raise platform::ConversionError.
// Device-layer misuse raises usb::tftdichipError. A device that the device
// layer reports gone while it is open (its queue status or a write fails:
// cable unplugged, board's USB side switched off) raises DeviceGone at once,
// instead of a time-out per reply.
#pragma once

#include "board/ErrorTally.h"
#include "platform/Clock.h"
#include "platform/WindowThread.h"
#include "usb/FTDIchip.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace board {

inline constexpr const char* NoValue = "-9999";
inline constexpr int kTableSize = 16;
inline constexpr std::size_t kFileBufferSize = 400000;  // 3125 blocks of 128 bytes
inline constexpr int kBlockSize = 128;
// The chip's USB latency timer set after opening, in ms (the chip's own
// default is 16: every reply would wait up to that long in the chip).
inline constexpr std::uint8_t kDefaultLatencyTimerMs = 1;

// Block transfer bytes.
inline constexpr std::uint8_t SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

using TFileBuffer = std::vector<std::uint8_t>;

// The open device is no longer there (not a time-out).
class DeviceGone : public std::runtime_error {
public:
    DeviceGone() : std::runtime_error("Connection to QV7 lost: the USB device is gone (cable unplugged?)") {}
};

class qv7_com {
public:
    // `dll`: the provider used for every enumeration. `tally`: the owner's
    // error tally (the block transfer and nothing else here records into it).
    qv7_com(std::shared_ptr<usb::FTDIdll> dll, platform::Clock& clock, platform::WindowThread& window,
            ErrorTally& tally);
    ~qv7_com();

    // --- device tables and opening ---------------------------------------
    // Enumerates the attached devices into DeviceCount and the tables.
    // Answers a status text, empty when all went well.
    std::string createDeviceList();
    // Opens table entry `index` at 57600 8N1, no handshake, and sets the
    // latency timer to latencyTimerMs. Answers a status text ("USB
    // connected" on success; a latency timer that could not be set is no
    // failure, see latencyTimerSet). Without a wrapper, or with an index
    // outside the filled entries, opens nothing and answers a status text.
    std::string openDeviceByIndex(int index);
    // System name of COM port n, in the provider's port namespace.
    std::string comPortName(std::uint32_t n) const;
    // The same as the user names it: "COM12" for Windows' \\.\COM12.
    std::string comPortUserName(std::uint32_t n) const;
    // 0 when port n could be opened (and closed again) for writing, else
    // the system's error code.
    int probeComPort(std::uint32_t n) const;
    // The presence test while the device is not ours to open (avrdude holds
    // its port): whether entry `index` of the last enumeration is still
    // attached, by its serial number in a fresh device list of the provider
    // (the port's device node on Linux, the system's device list on
    // Windows). Opens nothing and leaves the tables as they are. An
    // enumeration that fails as a whole tells nothing: answers true then.
    bool isStillAttached(int index);
    // Releases the wrapper (the device, if open, is not closed by this).
    void releaseWrapper();
    usb::tftdichip* wrapper() { return wrapper_.get(); }

    bool Connected = false;
    std::uint32_t DeviceCount = 0;
    // Latency timer for the next openings, 1..255 ms; only the host's USB
    // buffering depends on it, the board never sees it.
    std::uint8_t latencyTimerMs = kDefaultLatencyTimerMs;
    // Whether the last opening could set the latency timer.
    bool latencyTimerSet = false;
    std::array<std::string, kTableSize> SerialTable;       // UTF-8 (read as Windows-1252)
    std::array<std::string, kTableSize> DescriptionTable;  // UTF-8 (read as Windows-1252)

    // --- line protocol -----------------------------------------------------
    // Waits until the clock has reached now + ms, processing pending window
    // messages on every turn; delayMs(0) returns at once.
    void delayMs(std::int64_t ms);
    // Milliseconds delayMs has been asked to wait since construction: the
    // pauses the procedure prescribes (the update benchmark's floors use it).
    std::int64_t pausedMs() const { return pausedMs_; }
    bool sendByte(std::uint8_t b);
    // One byte within 500 ms, else 0. Does not purge.
    std::uint8_t receiveByte();
    // Writes text + CR if Connected; nothing else.
    void sendLine(const std::string& text);
    // Collects one reply line (CR included) within `limitMs`, else NoValue.
    std::string readLine(std::int64_t limitMs);
    std::string sendCommand(const std::string& text, std::int64_t limitMs);
    std::string queryParam(int n, std::int64_t limitMs);
    static std::int32_t intOfReply(const std::string& reply);
    static double floatOfReply(const std::string& reply);
    std::int32_t queryInt(int n);
    double queryFloat(int n);
    std::string writeParam(int n, std::int32_t v, bool enable);
    // Whether the last reply collected (readLine, sendCommand, queryParam,
    // writeParam) received any byte at all: a NoValue with bytes heard is a
    // reply that arrived but did not end in time, not silence.
    bool lastReplyHeardBytes() const { return lastHeardBytes_; }

    // --- block transfer ------------------------------------------------------
    TFileBuffer FileBuffer;  // kFileBufferSize bytes, zero-filled once
    // Sends block k (0..3124) of FileBuffer; answers "Packet: k",
    // "Canceled by remote" or "Out of sync at Packet k".
    std::string sendBlock(std::uint16_t k);
    bool sendEndOfTransfer();

    // Called after every processing of pending window messages inside
    // delayMs. The updater uses it to end an action the user asked to stop
    // (it throws); null by default.
    std::function<void()> afterWindowMessages;

    platform::Clock& clock() { return clock_; }
    platform::WindowThread& window() { return window_; }
    ErrorTally& tally() { return tally_; }
    usb::FTDIdll& dll() { return *dll_; }

private:
    void purgeReceiveQueue();
    bool writeBytes(const void* data, std::uint32_t size);
    // True when a byte was read into `b`.
    bool readOneByteIfWaiting(std::uint8_t& b);
    // The next byte into `b`, waiting for it until the clock is past
    // `deadline`; false when none came by then.
    bool nextByte(platform::Millis deadline, std::uint8_t& b);
    // Waits up to `wait` for one byte of an empty queue, in the provider
    // where it can; true when a byte was read into `b`.
    bool waitForByte(platform::Millis wait, std::uint8_t& b);
    // Lets 1 ms pass while polling an empty queue (no window messages).
    void idleWhilePolling();
    std::string collectReply(std::int64_t deadlineMs, std::uint8_t lastByte);

    std::shared_ptr<usb::FTDIdll> dll_;
    platform::Clock& clock_;
    platform::WindowThread& window_;
    ErrorTally& tally_;
    std::unique_ptr<usb::tftdichip> wrapper_;
    // Reads of the open device wait up to a time-out set with setTimeouts;
    // cleared for the rest of the opening when the provider shows it cannot.
    bool blockingReads_ = false;
    std::int64_t pausedMs_ = 0;
    bool lastHeardBytes_ = false;
};

}  // namespace board
