// The virtual QV7 board: its memories, the controller running either the
// firmware or the bootloader, and the board's own time line.
//
// The board is driven by its owner (VirtualDevice) in time order:
// advanceTo(t) runs the board's timers up to t; receive(b, t) hands it a byte
// that reached its UART at t. Every byte the board sends is collected with
// the time it was handed to the UART (takeOutput). Not thread-safe: the
// device serialises all calls.
#pragma once

#include "BoardParts.h"
#include "Firmware.h"
#include "Stk500Bootloader.h"

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace sim {

struct TimedByte {
    std::uint8_t byte;
    Micros time;
};

// A copy of what the board holds, for tests and the command line.
struct BoardState {
    enum class Mode { Firmware, Bootloader, Booting };
    Mode mode = Mode::Firmware;
    std::string firmwareVersion;  // of the running firmware; empty in the bootloader
    std::string firmwareName;
    std::string flashVersion;     // marker in the controller flash (empty: none)
    std::string userName;
    bool eepromInitialised = false;
    Eeprom eeprom;
    std::map<int, std::int32_t> ramParams;
    std::string fpgaDate;         // of the image the FPGA loaded (empty: none)
    int fpgaStatus = -1;          // what 9910? answers
    std::uint32_t fpgaChecksum = 0;  // crc32 of the FPGA area's contents
    std::size_t fpgaSize = 0;        // bytes programmed since the last erase
    struct Slot {
        std::size_t size = 0;
        std::uint32_t checksum = 0;  // crc32 of the slot's contents
    };
    std::array<Slot, kSlotCount> slots{};
    bool factoryDefaultsStored = false;
    Eeprom factoryDefaults;
    std::uint32_t boardSerial = 0;

    // The value `<n>?` answers for a plain parameter (EEPROM or RAM).
    int param(int n) const;
};

class Board final : private BoardIo {
public:
    // Builds the board the knobs describe and powers it up at `start`.
    Board(const BoardKnobs& knobs, Micros start);

    void advanceTo(Micros t);
    void receive(std::uint8_t b, Micros t);
    // Earliest pending timer (Micros::max() when none).
    Micros nextEvent() const;
    std::vector<TimedByte> takeOutput();
    // True once after the unplug knob fired.
    bool takeUnplugRequest();

    // Power off and on: RAM lost, the program in flash starts (or the bootloader).
    void powerCycle();

    BoardState state() const;
    BoardMemory& memory() { return mem_; }
    BoardKnobs& knobs() override { return knobs_; }
    Micros time() const { return now_; }
    const std::deque<TranscriptEntry>& transcript() const { return transcript_; }
    void clearTranscript() { transcript_.clear(); }

private:
    Micros now() const override { return now_; }
    void send(std::string_view bytes) override;
    void after(Micros delay, std::function<void()> action) override;
    void record(TranscriptEntry entry) override;
    void startBootloader() override;
    void leaveBootloader() override;
    void pullCable() override;

    void boot();  // starts the firmware when the flash holds a valid marker

    BoardKnobs knobs_;
    BoardMemory mem_;
    Firmware firmware_;
    Stk500Bootloader bootloader_;
    BoardState::Mode mode_ = BoardState::Mode::Firmware;
    Micros now_;
    std::uint64_t epoch_ = 0;  // timers of an earlier program run are dropped
    std::uint64_t timerSeq_ = 0;
    std::map<std::pair<Micros, std::uint64_t>, std::pair<std::uint64_t, std::function<void()>>> timers_;
    std::vector<TimedByte> output_;
    std::deque<TranscriptEntry> transcript_;
    bool unplugRequest_ = false;
};

// Older entries are dropped beyond this many (the board may run for days).
inline constexpr std::size_t kTranscriptLimit = 100000;

}  // namespace sim
