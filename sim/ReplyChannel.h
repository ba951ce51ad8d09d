// The firmware's transmit side as the reply knobs shape it: the wording of
// an accepted write (ack=), the line end (CR, or CR LF with crlf / late-lf=,
// the LF possibly going out later than the CR) and replies held back
// (late=). Bytes leave in the order they were handed over, as through the
// UART's transmit buffer: a reply or block answer made while a late reply
// or a late LF is still held back goes out right after it.
#pragma once

#include "BoardParts.h"

#include <string>

namespace sim {

class ReplyChannel {
public:
    explicit ReplyChannel(BoardIo& io) : io_(io) {}

    // The program (re)starts: nothing is held back any more (the board drops
    // the timers of the program that ran before).
    void reset()
    {
        holdUntil_ = Micros{0};
        held_ = 0;
    }

    // The reply to an accepted write: `echo` and the ack knob's wording
    // ("410=64 [OK]", "410=64 OK", "410=64", "410=64 [done]").
    std::string acknowledged(const std::string& echo) const;

    // A reply line and the board's line end, handed to the UART `late` from
    // now (or after what is held back, if that is later).
    void line(const std::string& text, Micros late = Micros{0});

    // Bytes without a line end (the block receiver's answers).
    void bytes(const std::string& raw);

private:
    void sendAt(Micros when, std::string raw);

    BoardIo& io_;
    Micros holdUntil_{0};  // the last byte held back goes out then
    int held_ = 0;         // sends waiting on their timers
};

}  // namespace sim
