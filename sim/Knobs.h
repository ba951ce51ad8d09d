// The virtual board's knobs: its initial state, its timing and the faults it
// shows on request. The same text configures the `virtual` provider
// (comma-separated) and qv7-virtual-board (one knob per argument).
//
// Syntax: knob[,knob...] where a knob is `name` or `name=value`; blanks
// around names are ignored, values are taken as written (they may contain
// blanks but no comma). Unknown names and unusable values throw
// std::invalid_argument with a message naming the knob.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct BoardKnobs {
    // --- the board as it is found (applied when the board is built) ---
    std::string firmwareVersion = "4.15";     // fw=
    std::string firmwareName = "QV7 Standard"; // fw-name=
    bool noFirmware = false;                   // no-firmware: flash erased, board sits in its bootloader
    std::string fpgaDate = "2025-03-14";       // fpga-date=
    bool fpgaCorrupt = false;                  // fpga-corrupt
    std::uint32_t boardSerial = 70412;         // serial=
    std::string userName = "St. Mary's Organ"; // user=
    bool eepromBlank = false;                  // eeprom-blank: EEPROM never initialised
    int scanCore = 2;                          // scan-core=
    std::string scanVersion = "21";            // scan-version= (2 characters)

    // --- the FTDI chip ---
    std::string usbSerial = "QV7A0001";        // usb-serial=
    std::string description = "FT232R USB UART"; // description=
    int devices = 1;                           // devices= (1..8); serials count up from usb-serial
    bool pacing = true;                        // no-pacing: bytes move instantly

    // --- timing, milliseconds ---
    int fpgaEraseMs = 3000;                    // fpga-erase-ms=   (slow-erase= sets both)
    int slotEraseMs = 500;                     // slot-erase-ms=
    int bootMs = 2000;                         // boot-ms= / slow-boot=
    int storeMs = 200;                         // time to store the factory defaults

    // --- faults ---
    bool silent = false;                       // silent: the firmware answers nothing
    long garbageReplies = 0;                   // garbage[=n]: next n line replies are noise (-1: all)
    long nakFrames = 0;                        // nak=n: next n good blocks answered NAK
    long ackGarbage = 0;                       // ack-garbage=n: next n block answers are noise
    int canAtBlock = -1;                       // can=k[:times]: block k of a transfer answered CAN
    long canTimes = 1;                         //   times left; -1 = every transfer (written :0)
    double bitErrorRate = 0.0;                 // bit-errors=r: each byte to the board, probability of one flipped bit
    double dropRate = 0.0;                     // drop=r: each byte to the board, probability of being lost
    std::uint32_t seed = 1;                    // seed=n for the two above
    bool noBoot = false;                       // no-boot: never leaves the bootloader
    bool bootloaderSilent = false;             // bootloader-silent
    bool bootloaderOutOfSync = false;          // bootloader-out-of-sync: answers STK_NOSYNC
    int unplugAtBlock = -1;                    // unplug-at-block=k: cable pulled when block k arrives
};

// Applies `text` on top of `base`. Throws std::invalid_argument.
BoardKnobs parseKnobs(const std::string& text, BoardKnobs base = {});

// One line per knob, for --help.
std::string knobHelp();

}  // namespace sim
