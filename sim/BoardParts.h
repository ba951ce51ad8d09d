// The pieces the board's two programs (the controller firmware and the
// STK500 bootloader) share: the board's memories and the services of the
// board around them (its clock, its UART, its timers, its transcript).
#pragma once

#include "Eeprom.h"
#include "Images.h"
#include "Knobs.h"
#include "Transcript.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace sim {

using Micros = std::chrono::microseconds;

struct BoardMemory {
    Bytes flash = Bytes(kFlashSize, 0xFF);  // controller flash
    Eeprom eeprom;
    FlashArea fpga{kFpgaAreaSize};
    std::vector<FlashArea> slots = std::vector<FlashArea>(kSlotCount, FlashArea(kSlotSize));
    std::uint32_t serial = 0;  // kept outside the EEPROM (signature row)
    bool factoryStored = false;
    bool startedByBootloader = false;  // the firmware running was started by the bootloader (after an update)
    Eeprom factoryDefaults;    // what "SFX 1=9!" stored last
};

// Implemented by the board; called by the firmware and the bootloader on the
// board's own time line (single-threaded, the device guards it).
class BoardIo {
public:
    virtual ~BoardIo() = default;
    virtual Micros now() const = 0;
    // Hands bytes to the UART at now().
    virtual void send(std::string_view bytes) = 0;
    // Runs `action` at now() + delay, unless the board restarts its program first.
    virtual void after(Micros delay, std::function<void()> action) = 0;
    virtual void record(TranscriptEntry entry) = 0;
    virtual BoardKnobs& knobs() = 0;
    virtual void startBootloader() = 0;   // the firmware jumps to the bootloader
    virtual void leaveBootloader() = 0;   // the bootloader starts the boot timer
    virtual void pullCable() = 0;         // the unplug knob fired
};

}  // namespace sim
