#include "ReplyChannel.h"

#include <algorithm>

namespace sim {

std::string ReplyChannel::acknowledged(const std::string& echo) const { return echo + io_.knobs().ackSuffix; }

void ReplyChannel::line(const std::string& text, Micros late)
{
    const BoardKnobs& k = io_.knobs();
    const Micros at = std::max(io_.now() + late, holdUntil_);  // the LF counts from the line's real time
    if (!k.crlf || k.lateLfMs == 0) {
        sendAt(at, text + (k.crlf ? "\r\n" : "\r"));
        return;
    }
    sendAt(at, text + "\r");
    sendAt(at + Micros{std::int64_t{k.lateLfMs} * 1000}, "\n");
}

void ReplyChannel::bytes(const std::string& raw) { sendAt(io_.now(), raw); }

void ReplyChannel::sendAt(Micros when, std::string raw)
{
    if (when <= io_.now() && held_ == 0) {
        io_.send(raw);
        return;
    }
    holdUntil_ = std::max(when, holdUntil_);
    ++held_;
    // Timers due at the same moment run in the order they were set, so what
    // is held back keeps its order.
    io_.after(holdUntil_ - io_.now(), [this, raw = std::move(raw)] {
        --held_;
        io_.send(raw);
    });
}

}  // namespace sim
