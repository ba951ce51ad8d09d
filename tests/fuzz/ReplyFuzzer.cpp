// Fuzz target: arbitrary board replies through the line collector and the
// value parsers. The only allowed outcomes are a value or
// platform::ConversionError; anything else (a crash, another exception, a
// sanitizer report, a reply that breaks the collector's contract) aborts.
//
// Input layout: byte 0 = the reply limit in ms, byte 1 = how many ms pass
// between the arrivals of the following bytes (0: all at once), then the
// bytes the board sends. Every input is also parsed as a whole.
#include "board/ReplyReader.h"
#include "board/qv7_com.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/TextCodec.h"
#include "platform/WindowThread.h"
#include "tests/support/FakeFtdi.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

[[noreturn]] void fail(const char* what, const std::string& reply)
{
    std::fprintf(stderr, "reply fuzzer: %s (reply of %zu bytes)\n", what, reply.size());
    std::abort();
}

void parse(const std::string& reply)
{
    try {
        (void)board::qv7_com::intOfReply(reply);
    } catch (const platform::ConversionError&) {
    }
    try {
        if (!std::isfinite(board::qv7_com::floatOfReply(reply))) fail("floatOfReply answered no finite number", reply);
    } catch (const platform::ConversionError&) {
    }
    // The reply reader never throws: every reply is a value, silence, noise
    // or another parameter's reply.
    for (const bool heard : {false, true}) {
        (void)board::readIntReply(1005, reply, heard);
        const auto f = board::readFloatReply(254, reply, heard);
        if (f.kind == board::ReplyReading<double>::Kind::Value && !std::isfinite(f.value))
            fail("readFloatReply answered no finite number", reply);
    }
}

// One connected board communication unit for the whole run.
struct Line {
    Line()
    {
        fake->addDevice({"FUZZ0001", "QV7 Sound Engine"});
        if (!com.createDeviceList().empty() || com.openDeviceByIndex(0) != "USB connected") {
            std::fprintf(stderr, "reply fuzzer: cannot open the fake device\n");
            std::abort();
        }
    }

    platform::SimulatedClock clock;
    std::shared_ptr<testsupport::FakeFtdi> fake = std::make_shared<testsupport::FakeFtdi>(&clock);
    platform::QueuedWindowThread window;
    board::ErrorTally tally;
    board::qv7_com com{fake, clock, window, tally};
};

Line& line()
{
    static Line instance;
    return instance;
}

void collect(const std::uint8_t* data, std::size_t size)
{
    Line& l = line();
    const std::int64_t limit = data[0];
    const std::int64_t step = data[1];
    const std::string sent(reinterpret_cast<const char*>(data + 2), size - 2);

    const platform::Millis start = l.clock.now();
    for (std::size_t i = 0; i < sent.size(); ++i)
        l.fake->deliverAt(start + platform::Millis{step * static_cast<std::int64_t>(i)},
                          testsupport::FakeFtdi::Bytes{static_cast<std::uint8_t>(sent[i])});

    const std::string reply = l.com.readLine(limit);
    if (l.clock.now() - start > platform::Millis{limit + 1}) fail("readLine waited past its limit", reply);
    if (reply != board::NoValue) {
        // Up to and including the first CR, nothing more, nothing invented.
        const std::size_t cr = sent.find('\r');
        if (cr == std::string::npos) fail("a reply without CR", reply);
        if (reply != platform::cp1252ToUtf8(sent.substr(0, cr + 1))) fail("the reply is not the sent line", reply);
    }
    parse(reply);

    // Nothing of this input reaches the next one.
    l.clock.advance(platform::Millis{step * static_cast<std::int64_t>(sent.size()) + 1});
    l.com.wrapper()->purgeQueue(usb::fQueue::fReceiveQueue);
    l.fake->clearRecord();
    if (l.fake->queuedCount() != 0) fail("bytes left in the queue", reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    parse(std::string(reinterpret_cast<const char*>(data), size));
    if (size >= 2) collect(data, size);
    return 0;
}
