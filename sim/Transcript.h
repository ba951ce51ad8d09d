// What the virtual board received, in order: every command line, every block
// frame with the board's verdict, every end of transfer and every bootloader
// command. Tests assert on it.
#pragma once

#include "platform/Clock.h"

#include <string>

namespace sim {

struct TranscriptEntry {
    enum class Kind {
        Line,           // text: the line as received (8-bit text, CR dropped)
        Block,          // text: target ("FPGA" or "slot <s>"); block, number, verdict set
        EndOfTransfer,  // text: target; block = blocks stored
        Bootloader,     // text: the STK500 command, e.g. "PROG_PAGE F 256 @0x0100"
    };
    Kind kind = Kind::Line;
    platform::Millis time{0};  // board clock when it was complete
    std::string text;
    int block = -1;    // Block: the index the receiver expected (0 for the first block)
    int number = -1;   // Block: the block number on the wire (0..255)
    // Block: "ACK", "ACK duplicate", "ACK lost" (noise sent instead), "NAK header",
    // "NAK checksum", "NAK number", "NAK timeout" (frame cut short), "NAK noise"
    // (bytes where a frame should start), "NAK refused" (nak knob),
    // "CAN", "CAN full", "unplugged".
    std::string verdict;
};

}  // namespace sim
