// The board's bootloader: STK500 version 1 for an ATmega644P, as avrdude's
// stk500v1 programmer speaks it. Every command ends with CRC_EOP (0x20) and
// is answered STK_INSYNC (0x14) ... STK_OK (0x10); a command whose end byte
// is wrong gets STK_NOSYNC (0x15). Bytes that start no known command are
// dropped, so line-protocol text sent to the bootloader gets no answer.
//
// Flash: 64 KiB, pages of 256 bytes at word addresses ('F'); the boot
// section at its top (4 KiB from 0xF000, or the boot-section knob's 1, 2 or
// 8 KiB, which the high fuse's BOOTSZ bits report) is not writable and reads
// 0xFF. EEPROM: 2 KiB at byte addresses ('E'). Chip erase (0x52, or
// universal AC 80) erases the application flash only. Signature 1E 96 0A.
// Leaving programming mode (0x51) starts the boot timer. Knobs: silent,
// out of sync, STK_NOSYNC to stray bytes (bootloader-noise), and a hang
// after a number of flash pages (bootloader-fail-after).
#pragma once

#include "BoardParts.h"

namespace sim {

class Stk500Bootloader {
public:
    Stk500Bootloader(BoardMemory& memory, BoardIo& io) : mem_(memory), io_(io) {}

    void reset();
    void onByte(std::uint8_t b);

private:
    std::size_t expectedLength() const;  // of the command in cmd_, 0 = not known yet
    void execute();
    void answer(const Bytes& payload);  // 0x14 payload 0x10
    void record(const std::string& text);
    void eraseApplication();     // below the boot section
    std::uint8_t highFuse() const;

    BoardMemory& mem_;
    BoardIo& io_;
    Bytes cmd_;
    std::uint32_t address_ = 0;  // as loaded: words for flash, bytes for EEPROM
    bool programming_ = false;
    int flashPages_ = 0;   // flash pages written since the bootloader started
    bool hung_ = false;    // bootloader-fail-after fired: nothing is answered until reset()
};

}  // namespace sim
