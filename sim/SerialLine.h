// The timing of one FT232R between the host and the board's UART.
//
// Host -> board: FT_Write hands the bytes to the chip; they go out one after
// the other, 10 bit times each (start, 8 data, stop) at the set baud rate.
// Board -> host: each byte takes 10 bit times on the line; the chip collects
// received bytes into a USB packet that reaches the host when 62 bytes are in
// it or when the latency timer (from the packet's first byte) runs out.
// With pacing off every byte moves at once.
//
// Times are microseconds on the board's clock. Not thread-safe (the device
// guards it).
#pragma once

#include "Board.h"

#include <cstdint>
#include <deque>

namespace sim {

class SerialLine {
public:
    static constexpr std::size_t kPacketBytes = 62;

    void setPacing(bool on) { pacing_ = on; }
    void setBaudRate(std::uint32_t baud) { baud_ = baud == 0 ? 1 : baud; }
    void setLatency(Micros latency) { latency_ = latency; }

    // --- host -> board ---
    void hostWrite(const std::uint8_t* bytes, std::size_t size, Micros now);
    // Arrival time at the board of the next byte on the way (max() when none).
    Micros nextArrival() const { return toBoard_.empty() ? Micros::max() : toBoard_.front().time; }
    // Arrival time at the board of the last byte on the way (max() when none).
    Micros lastArrival() const { return toBoard_.empty() ? Micros::max() : toBoard_.back().time; }
    TimedByte popToBoard();
    // Bytes written that have not reached the board by `now`.
    std::size_t txPending(Micros now) const;

    // --- board -> host ---
    void boardSend(std::uint8_t b, Micros handedToUart);
    std::size_t visible(Micros now) const;
    // The soonest a byte the board hands over from now on can be readable
    // by the host, after its handing over: a byte time, and the latency
    // timer too when nothing is on its way (the byte starts a packet).
    Micros soonestToHost() const { return toHost_.empty() ? byteTime() + (pacing_ ? latency_ : Micros{0}) : byteTime(); }
    // When the first / last byte on its way to the host becomes readable
    // there (max() when none is on its way).
    Micros nextVisibleAt() const;
    Micros lastVisibleAt() const;
    std::size_t read(std::uint8_t* out, std::size_t max, Micros now);

    // Purge: receive side drops what reached the chip by `now`; transmit side
    // drops what has not reached the board by `now`.
    void purgeReceive(Micros now);
    void purgeTransmit(Micros now);
    void clear();

private:
    Micros byteTime() const { return pacing_ ? Micros{(10'000'000 + baud_ / 2) / baud_} : Micros{0}; }
    struct RxByte {
        std::uint8_t byte;
        Micros arrival;       // at the chip
        std::uint64_t packet;
    };
    struct Packet {
        std::uint64_t id;
        Micros start;
        std::size_t count;
        Micros full;          // arrival of its 62nd byte, max() until then
    };
    Micros visibleAt(const Packet& p) const;

    bool pacing_ = true;
    std::uint32_t baud_ = 9600;
    Micros latency_{16000};
    std::deque<TimedByte> toBoard_;
    Micros txFree_{0};        // when the chip's transmitter is free again
    std::deque<RxByte> toHost_;
    std::deque<Packet> packets_;
    std::uint64_t nextPacket_ = 0;
    Micros rxFree_{0};        // when the board's transmitter is free again
};

}  // namespace sim
