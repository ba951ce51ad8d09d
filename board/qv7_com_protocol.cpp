// The board's line command protocol: command lines out, reply lines in,
// numbered parameters, and the parsing of a reply's value.
//
// Timing: every wait runs against the injected clock. delayMs ends once the
// clock has reached its deadline; the reply and byte waits give up only
// once the clock is strictly past theirs. While the receive queue is empty
// the reply and byte waits block in the provider: a read of one byte whose
// time-out ends just past the deadline, which returns as soon as the byte
// is there (poll() on a tty, COMMTIMEOUTS on a COM port, the virtual chip's
// own time line). A provider that cannot wait so is polled, letting 1 ms
// pass through the clock between looks. Either way the outcome is that of
// a tight poll.
//
// Wire text is Windows-1252; texts on this side are UTF-8.
#include "board/qv7_com.h"

#include "platform/Errors.h"
#include "platform/ReplyNumber.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <system_error>

namespace board {
namespace {

constexpr std::uint8_t CR = 13;
constexpr platform::Millis kPollStep{1};
// delayMs processes window messages at least this often.
constexpr platform::Millis kDelayStep{5};
constexpr std::int64_t kByteWaitMs = 500;
constexpr std::int64_t kQueryWaitMs = 500;
constexpr std::int64_t kWriteReplyWaitMs = 200;
constexpr std::int64_t kWriteEnablePauseMs = 20;
// Write time-out set together with each read time-out; a line or block
// needs a few tens of ms on the wire.
constexpr std::uint32_t kWriteTimeoutMs = 2000;

}  // namespace

// --- bytes on the line -----------------------------------------------------------

bool qv7_com::writeBytes(const void* data, std::uint32_t size)
{
    // A closed device's handle is stale: nothing may reach the library then.
    if (!wrapper_ || !wrapper_->fconnected) return false;
    std::uint32_t written = 0;
    if (!wrapper_->write(data, size, written)) throw DeviceGone();
    return true;
}

void qv7_com::purgeReceiveQueue()
{
    if (wrapper_ && wrapper_->fconnected) wrapper_->purgeQueue(usb::fQueue::fReceiveQueue);
}

bool qv7_com::readOneByteIfWaiting(std::uint8_t& b)
{
    if (!wrapper_ || !wrapper_->fconnected) return false;
    std::uint32_t waiting = 0;
    if (!wrapper_->getReceiveQueueStatus(waiting)) throw DeviceGone();
    if (waiting == 0) return false;
    std::uint32_t got = 0;
    return wrapper_->read(&b, 1, got) && got == 1;
}

void qv7_com::idleWhilePolling() { clock_.sleepFor(kPollStep); }

bool qv7_com::nextByte(platform::Millis deadline, std::uint8_t& b)
{
    for (;;) {
        if (readOneByteIfWaiting(b)) return true;
        const platform::Millis now = clock_.now();
        if (now > deadline) return false;
        // Until just past the deadline, the first moment the wait may end.
        if (waitForByte(deadline + platform::Millis{1} - now, b)) return true;
    }
}

bool qv7_com::waitForByte(platform::Millis wait, std::uint8_t& b)
{
    if (blockingReads_ && wrapper_ && wrapper_->fconnected) {
        const platform::Millis start = clock_.now();
        if (!wrapper_->setTimeouts(static_cast<std::uint32_t>(wait.count()), kWriteTimeoutMs)) {
            blockingReads_ = false;
        } else {
            std::uint32_t got = 0;
            if (wrapper_->read(&b, 1, got) && got == 1) return true;
            const platform::Millis waited = clock_.now() - start;
            if (waited >= wait) return false;  // the whole time-out
            // Within a millisecond of it: the system's timer and our clock
            // may round differently.
            if (waited + kPollStep >= wait) {
                idleWhilePolling();
                return false;
            }
            // Back early without a byte: this provider's reads do not wait.
            blockingReads_ = false;
        }
    }
    idleWhilePolling();
    return false;
}

// --- waits -------------------------------------------------------------------------

void qv7_com::delayMs(std::int64_t ms)
{
    if (ms <= 0) return;
    pausedMs_ += ms;
    const platform::Millis deadline = clock_.now() + platform::Millis{ms};
    for (;;) {
        const platform::Millis now = clock_.now();
        if (now >= deadline) return;
        window_.processPendingMessages();
        if (afterWindowMessages) afterWindowMessages();
        clock_.sleepFor(std::min(kDelayStep, deadline - now));
    }
}

bool qv7_com::sendByte(std::uint8_t b) { return writeBytes(&b, 1); }

std::uint8_t qv7_com::receiveByte()
{
    const platform::Millis deadline = clock_.now() + platform::Millis{kByteWaitMs};
    std::uint8_t b = 0;
    return nextByte(deadline, b) ? b : 0;
}

std::string qv7_com::collectReply(std::int64_t deadlineMs, std::uint8_t lastByte)
{
    const platform::Millis deadline{deadlineMs};
    std::string reply;
    std::uint8_t last = lastByte;
    std::uint8_t b = 0;
    lastHeardBytes_ = false;
    while (last != CR && nextByte(deadline, b)) {
        lastHeardBytes_ = true;
        reply.push_back(static_cast<char>(b));
        last = b;
        // Past the deadline no further byte is taken: the rest stays queued.
        if (clock_.now() > deadline) break;
    }
    // A CR that came in only as the time ran out does not count.
    if (clock_.now() > deadline) return NoValue;
    return platform::cp1252ToUtf8(reply);
}

// --- lines -------------------------------------------------------------------------

void qv7_com::sendLine(const std::string& text)
{
    if (!Connected) return;
    std::string line = platform::utf8ToCp1252(text);
    line.push_back(static_cast<char>(CR));
    writeBytes(line.data(), static_cast<std::uint32_t>(line.size()));
}

std::string qv7_com::readLine(std::int64_t limitMs)
{
    return collectReply(clock_.now().count() + limitMs, ' ');
}

std::string qv7_com::sendCommand(const std::string& text, std::int64_t limitMs)
{
    purgeReceiveQueue();
    sendLine(text);
    return collectReply(clock_.now().count() + limitMs, 0);
}

std::string qv7_com::queryParam(int n, std::int64_t limitMs)
{
    purgeReceiveQueue();
    const std::string line = std::to_string(n) + "?\r";
    writeBytes(line.data(), static_cast<std::uint32_t>(line.size()));
    return readLine(limitMs);
}

std::string qv7_com::writeParam(int n, std::int32_t v, bool enable)
{
    if (!Connected) return {};
    if (enable) {
        static constexpr char kEnable[] = "wen=1\r";
        writeBytes(kEnable, sizeof kEnable - 1);
        delayMs(kWriteEnablePauseMs);
    }
    const std::string line = std::to_string(n) + "=" + std::to_string(v) + "!\r";
    // Discards whatever the board said during the pause.
    purgeReceiveQueue();
    writeBytes(line.data(), static_cast<std::uint32_t>(line.size()));
    return readLine(kWriteReplyWaitMs);
}

// --- values ------------------------------------------------------------------------

std::int32_t qv7_com::intOfReply(const std::string& reply) { return platform::intOfReply(reply); }

double qv7_com::floatOfReply(const std::string& reply) { return platform::floatOfReply(reply); }

std::int32_t qv7_com::queryInt(int n) { return intOfReply(queryParam(n, kQueryWaitMs)); }

double qv7_com::queryFloat(int n) { return floatOfReply(queryParam(n, kQueryWaitMs)); }

}  // namespace board
