// One emulated FT232R with a QV7 board behind it. The chip has two faces:
// the USB side (the FT_* calls of the `virtual` provider) and, while the
// USB side is closed, the system serial port (a pseudo-terminal). Either way
// the bytes reach the same UART of the board.
//
// Time: the USB side computes every arrival from clock.nowMicros() on each
// call (no thread of its own); FT_Read with a read time-out waits on the
// clock until its bytes become readable by the chip's own timing, waking
// when they do (not by polling). The serial-port face runs a thread in real
// time that also advances the board; bytes through it take 10 bit times at
// 57600 baud each way in real time, as on the board's UART, without the USB
// side's latency timer. All state is guarded by one mutex; every
// public member may be called from any thread.
#pragma once

#include "Board.h"
#include "SerialLine.h"
#include "SerialPortFace.h"

#include "platform/Clock.h"
#include "platform/EventObject.h"
#include "usb/FTDIdll.h"

#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace sim {

class VirtualDevice {
public:
    struct Identity {
        std::string serial;       // FTDI serial number (8-bit text, <= 15)
        std::string description;  // FTDI description (8-bit text, <= 63)
        std::uint32_t type = 5;   // FT232R
        std::uint32_t id = 0x04036001;
        std::uint32_t locId = 0;
    };

    // `portLink`: where the serial port's link goes ("" = no serial port).
    // Throws std::runtime_error when the pseudo-terminal cannot be made.
    VirtualDevice(platform::Clock& clock, const BoardKnobs& knobs, Identity identity, std::string portLink);
    ~VirtualDevice();
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    // --- for tests and the command line -------------------------------------
    BoardState state();
    std::vector<TranscriptEntry> transcript();
    void clearTranscript();
    // Applies knobs to the running board (faults, timing; the knobs that
    // describe the board as found only matter when a board is built).
    void setKnobs(const std::string& knobs);
    // Runs `fn` on the board under the device's lock (no FT_* calls inside).
    void withBoard(const std::function<void(Board&)>& fn);
    // Pulls the USB cable: every FT_* call on an open handle fails, the
    // device leaves the list and its serial port disappears. The board keeps
    // running on its own supply. replug() brings chip and port back.
    void unplug();
    void replug();
    // Switches the board off and on (the chip stays on the bus).
    void powerCycle();
    std::string portPath() const;  // the stable link ("" without a serial port)
    std::string terminalPath() const;

    // --- the USB side, for VirtualProvider -----------------------------------
    const Identity& identity() const { return identity_; }
    bool present() const;
    bool usbOpen() const;
    // Every call below names the plug generation its handle was opened in;
    // a handle from before an unplug (or closed) answers FT_IO_ERROR.
    usb::FT_STATUS openUsb(std::uint64_t& generation);
    usb::FT_STATUS closeUsb(std::uint64_t gen);
    usb::FT_STATUS resetUsb(std::uint64_t gen);
    usb::FT_STATUS setBaudRate(std::uint64_t gen, std::uint32_t baud);
    usb::FT_STATUS setDataCharacteristics(std::uint64_t gen, std::uint8_t wordLength, std::uint8_t stopBits,
                                          std::uint8_t parity);
    usb::FT_STATUS setFlowControl(std::uint64_t gen, std::uint16_t flow);
    usb::FT_STATUS setLatency(std::uint64_t gen, std::uint8_t ms);
    usb::FT_STATUS setTimeouts(std::uint64_t gen, std::uint32_t readMs, std::uint32_t writeMs);
    // Waits (on the clock) up to the read time-out for `toRead` bytes; with no
    // time-out set it answers at once with what has arrived.
    usb::FT_STATUS read(std::uint64_t gen, void* buffer, std::uint32_t toRead, std::uint32_t* read);
    usb::FT_STATUS write(std::uint64_t gen, const void* buffer, std::uint32_t toWrite, std::uint32_t* written);
    usb::FT_STATUS purge(std::uint64_t gen, std::uint32_t mask);
    usb::FT_STATUS queueStatus(std::uint64_t gen, std::uint32_t* rxBytes);
    usb::FT_STATUS status(std::uint64_t gen, std::uint32_t* rxBytes, std::uint32_t* txBytes, std::uint32_t* eventWord);
    usb::FT_STATUS modemStatus(std::uint64_t gen, std::uint32_t* status);
    usb::FT_STATUS setModemLine(std::uint64_t gen, bool dtr, bool value);
    usb::FT_STATUS setEventNotification(std::uint64_t gen, std::uint32_t mask, platform::EventObject* event);
    // 0, EBUSY while the USB side is open, ENOENT while unplugged.
    int probePort() const;

private:
    Micros nowMicros() const;
    bool validLocked(std::uint64_t gen) const { return present_ && usbOpen_ && gen == generation_; }
    void pumpLocked(Micros now);
    void routeOutputLocked();
    void deliverLocked(std::uint8_t b, Micros t);
    // Applies the bit-errors and drop knobs to one byte on its way to the
    // board: false when the byte is lost.
    bool lineNoiseLocked(std::uint8_t& b);
    bool lineSettingsMatch() const;
    void unplugLocked();
    void startFaceLocked();
    void portInput(const std::uint8_t* bytes, std::size_t size);
    // Runs the board up to now; answers how long the face may wait.
    Micros portTick();
    // Hands the port's output that has reached it by real time `real` to the face.
    void flushPortLocked(Micros real);
    // Hands the board the port's input that has arrived by now in real
    // time (at board time `now`), and the face what is due of the answers.
    void deliverPortLocked(Micros now);
    // The serial port is paced in real time whatever the board's clock:
    // the program at its far end (avrdude) lives in real time.
    static Micros realNow();
    // When a waiting FT_Read should look again (see the definition).
    Micros nextReadableLocked(Micros now) const;
    void reapFaces();

    platform::Clock& clock_;
    const Identity identity_;
    const std::string portLink_;
    mutable std::mutex mutex_;
    static constexpr std::uint32_t kBoardBaud = 57600;
    static constexpr Micros kReadWakeCap{10000};
    static constexpr Micros kPortTickIdle{20000};

    Board board_;
    SerialLine line_;  // USB side
    SerialLine port_;  // serial port face; its times are real time (realNow)
    std::mt19937 noise_;
    bool present_ = true;
    bool usbOpen_ = false;
    std::uint64_t generation_ = 1;
    // chip settings of the USB side
    std::uint32_t baud_ = 9600;
    std::uint8_t wordLength_ = 8, stopBits_ = 0, parity_ = 0;
    std::uint32_t readTimeoutMs_ = 0;
    bool dtr_ = false, rts_ = false;
    std::uint32_t eventMask_ = 0;
    platform::EventObject* event_ = nullptr;
    std::size_t signalledVisible_ = 0;
    std::unique_ptr<SerialPortFace> face_;
    std::vector<std::unique_ptr<SerialPortFace>> retired_;  // stopped, joined later off their thread
};

}  // namespace sim
