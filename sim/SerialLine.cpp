/*
 * Works out when each byte finishes its trip, keeping one time-ordered queue for each direction. A
 * new byte starts once the sender is free, so a backlog pushes later bytes back. Bytes toward the
 * host also belong to a packet, which decides when they can be read. Callers pass in the time; no
 * clock is read here.
 */
#include "SerialLine.h"

#include <algorithm>

namespace sim {

void SerialLine::hostWrite(const std::uint8_t* bytes, std::size_t size, Micros now)
{
    Micros t = std::max(now, txFree_);
    for (std::size_t i = 0; i < size; ++i) {
        // A byte counts as arrived only after its last bit: at 57600 baud, a write at 0 to an idle
        // line arrives at 174, 348, 522.
        t += byteTime();
        toBoard_.push_back({bytes[i], t});
    }
    txFree_ = t;
}

TimedByte SerialLine::popToBoard()
{
    const TimedByte b = toBoard_.front();
    toBoard_.pop_front();
    return b;
}

std::size_t SerialLine::txPending(Micros now) const
{
    return static_cast<std::size_t>(
        std::count_if(toBoard_.begin(), toBoard_.end(), [now](const TimedByte& b) { return b.time > now; }));
}

void SerialLine::boardSend(std::uint8_t b, Micros handedToUart)
{
    rxFree_ = std::max(rxFree_, handedToUart) + byteTime();
    const Micros arrival = rxFree_;
    // A packet takes bytes only before its latency deadline: started at 1000 with a latency of
    // 16000, it accepts an arrival at 16999, while one at 17000 opens a new packet.
    const bool join = !packets_.empty() && packets_.back().count < kPacketBytes &&
                      arrival < packets_.back().start + latency_ && pacing_;
    if (!join) packets_.push_back({nextPacket_++, arrival, 0, Micros::max()});
    Packet& p = packets_.back();
    ++p.count;
    if (p.count == kPacketBytes) p.full = arrival;
    toHost_.push_back({b, arrival, p.id});
}

Micros SerialLine::visibleAt(const Packet& p) const
{
    if (!pacing_) return p.start;
    return std::min(p.full, p.start + latency_);
}

std::size_t SerialLine::visible(Micros now) const
{
    std::size_t n = 0;
    auto packet = packets_.begin();
    for (const RxByte& b : toHost_) {
        while (packet != packets_.end() && packet->id != b.packet) ++packet;
        if (packet == packets_.end() || visibleAt(*packet) > now) break;
        ++n;
    }
    return n;
}

Micros SerialLine::nextVisibleAt() const
{
    if (toHost_.empty()) return Micros::max();
    for (const Packet& p : packets_)
        if (p.id == toHost_.front().packet) return visibleAt(p);
    return Micros::max();
}

Micros SerialLine::lastVisibleAt() const
{
    if (toHost_.empty() || packets_.empty()) return Micros::max();
    return visibleAt(packets_.back());
}

std::size_t SerialLine::read(std::uint8_t* out, std::size_t max, Micros now)
{
    const std::size_t n = std::min(max, visible(now));
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = toHost_.front().byte;
        toHost_.pop_front();
    }
    // The newest packet stays even when its bytes are all read, because the next board byte may
    // still join it and share its deadline.
    while (!packets_.empty() && (toHost_.empty() || packets_.front().id < toHost_.front().packet) &&
           packets_.front().id != nextPacket_ - 1)
        packets_.pop_front();
    return n;
}

void SerialLine::purgeReceive(Micros now)
{
    while (!toHost_.empty() && toHost_.front().arrival <= now) toHost_.pop_front();
    while (!packets_.empty() && (toHost_.empty() || packets_.front().id < toHost_.front().packet) &&
           packets_.front().id != nextPacket_ - 1)
        packets_.pop_front();
}

void SerialLine::purgeTransmit(Micros now)
{
    while (!toBoard_.empty() && toBoard_.back().time > now) toBoard_.pop_back();
    // Whatever remains has already arrived, so the dropped bytes cost no line time.
    txFree_ = std::max(now, toBoard_.empty() ? now : toBoard_.back().time);
}

void SerialLine::clear()
{
    toBoard_.clear();
    toHost_.clear();
    packets_.clear();
    // Nothing is on its way any more: no backlog delays the next byte.
    txFree_ = Micros{0};
    rxFree_ = Micros{0};
}

}  // namespace sim
