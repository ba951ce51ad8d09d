// The line command protocol against a fake device on the simulated clock.
#include "ConnectedCom.h"

#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace boardtest;
using platform::Millis;
using Bytes = testsupport::FakeFtdi::Bytes;

using Protocol = ConnectedCom;

namespace {
// Takes the characters without a closing zero, as they are expected on the wire. The CR has to be
// part of the text given.
Bytes bytes(std::string_view s) { return {s.begin(), s.end()}; }
}  // namespace

// --- reply timing ------------------------------------------------------------------

struct Arrival {
    std::int64_t afterMs;  // relative to the start of the wait
    std::string text;
};

// One wait for a line. The expected text includes the CR, or is "-9999" when the limit ran out.
struct ReplyCase {
    const char* name;
    std::int64_t limitMs;
    std::vector<Arrival> arrivals;
    std::string expected;
    std::int64_t expectedElapsedMs;  // how long the wait took on the clock
};

// Every timing case runs twice: with a provider whose reads wait up to their
// time-out (the wait then blocks in the provider, a handful of calls), and
// with one whose reads answer at once (the wait polls every millisecond).
// The deadlines and their outcomes must be the same.
enum class Reads { Wait, Poll };

std::string readsName(Reads r) { return r == Reads::Wait ? "ProviderWaits" : "Polled"; }

// Shared by the line and the byte waits. Case needs a name for timingName; the other fields are
// used only by the tests themselves.
template <class Case>
class WaitTiming : public ConnectedCom, public ::testing::WithParamInterface<std::tuple<Case, Reads>> {
protected:
    const Case& timingCase() const { return std::get<0>(this->GetParam()); }
    void SetUp() override
    {
        ConnectedCom::SetUp();
        // Poll leaves the fake as it was built, so reads answering at once are its normal
        // behaviour.
        if (std::get<1>(this->GetParam()) == Reads::Wait) fake->waitOnReads(clock);
    }
    // Polling looks at the queue once a millisecond; a wait in the provider
    // looks once per byte and once after each wait.
    void expectWaitedInTheProvider(std::int64_t elapsedMs)
    {
        // Only long waits tell the two ways apart: polling for 101 ms looks at the queue about a
        // hundred times, a blocking wait a few times. Short waits are left out, and so are the
        // polled runs, for which many looks are right.
        if (std::get<1>(this->GetParam()) == Reads::Wait && elapsedMs >= 100) {
            EXPECT_LT(fake->callCount("FT_GetQueueStatus"), 30) << "the wait polled instead of blocking";
        }
    }
};

template <class Param>
std::string timingName(const ::testing::TestParamInfo<Param>& info)
{
    // The mode has to be part of the name, as in SilentBoard_Polled, because test names must be
    // unique within a suite and every case appears twice.
    return std::string(std::get<0>(info.param).name) + "_" + readsName(std::get<1>(info.param));
}

using ReplyTiming = WaitTiming<ReplyCase>;
using ReplyParam = std::tuple<ReplyCase, Reads>;

TEST_P(ReplyTiming, ReadLineCollectsUpToTheFirstCrWithinTheLimit)
{
    const ReplyCase& c = timingCase();
    const Millis start = clock.now();
    // Everything is scheduled before the call, because readLine doesn't return until the wait is
    // over and the simulated clock moves on inside it.
    for (const auto& a : c.arrivals) fake->deliverAt(start + Millis{a.afterMs}, a.text);

    EXPECT_EQ(com.readLine(c.limitMs), c.expected);
    EXPECT_EQ(elapsedSince(start), Millis{c.expectedElapsedMs});
    expectWaitedInTheProvider(c.expectedElapsedMs);
}

// Eight replies in two modes give 16 tests. A line that never gets its CR counts as no reply at
// all: NoCrNeverEnds gives "-9999" although five characters came. A lone CR, in contrast, is a
// complete, empty line and ends the wait at 5 ms.
INSTANTIATE_TEST_SUITE_P(
    Protocol, ReplyTiming,
    ::testing::Combine(::testing::Values(
        ReplyCase{"ReplyAtOnce", 100, {{0, "253=1\r"}}, "253=1\r", 0},
        ReplyCase{"ReplyInPieces", 100, {{0, "25"}, {40, "3=1"}, {60, "\r"}}, "253=1\r", 60},
        ReplyCase{"NoCrNeverEnds", 100, {{0, "253=1"}}, "-9999", 101},
        ReplyCase{"SilentBoard", 500, {}, "-9999", 501},
        // The wait gives up only once the clock is strictly past the deadline.
        ReplyCase{"CrAtTheDeadline", 100, {{0, "253=1"}, {100, "\r"}}, "253=1\r", 100},
        ReplyCase{"CrOneMsPastTheDeadline", 100, {{0, "253=1"}, {101, "\r"}}, "-9999", 101},
        ReplyCase{"EmptyLine", 100, {{5, "\r"}}, "\r", 5},
        // Windows-1252 on the wire, UTF-8 inside.
        ReplyCase{"Cp1252Text", 200, {{0, "9990=\"Jos\xE9 \x80\"\r"}}, "9990=\"Jos\xC3\xA9 \xE2\x82\xAC\"\r", 0}),
                       ::testing::Values(Reads::Wait, Reads::Poll)),
    timingName<ReplyParam>);

TEST_F(Protocol, TwoLinesTogetherAreAnsweredOneAtATime)
{
    // Both lines arrive in one delivery, so the reader has to stop at the first CR by itself.
    fake->setResponder(testsupport::FakeFtdi::lineResponder(
        [](const std::string& line) { return line == "SFX 1=9!" ? std::string("OK\rSTORED\r") : std::string(); }));

    EXPECT_EQ(com.sendCommand("SFX 1=9!", 1000), "OK\r");
    // The 7 bytes are STORED and its CR.
    EXPECT_EQ(fake->arrivedCount(), 7u) << "bytes after the CR stay queued";
    const Millis start = clock.now();
    // readLine takes what is queued without a purge. A second sendCommand would discard this line
    // before writing.
    EXPECT_EQ(com.readLine(500), "STORED\r");
    EXPECT_EQ(elapsedSince(start), Millis{0});
}

TEST_F(Protocol, SendCommandPurgesStaleBytesAndWritesOneLineInWindows1252)
{
    // Without the purge this complete line would be taken for the reply to the command.
    fake->deliver("stale\r");
    // Any other line gets "?", so a command sent as UTF-8, with two bytes for the accented letter,
    // would fail on its reply as well as on the recorded bytes.
    fake->setResponder(testsupport::FakeFtdi::lineResponder([](const std::string& line) {
        return line == "9990=\"Jos\xE9\"!" ? std::string("9990=\"Jos\xE9\"\r") : std::string("?\r");
    }));

    EXPECT_EQ(com.sendCommand("9990=\"Jos\xC3\xA9\"!", 1000), "9990=\"Jos\xC3\xA9\"\r");
    const auto calls = fake->calls();
    // Stops the test before the two index accesses below if fewer calls were recorded.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].text(), "FT_Purge(1)");
    EXPECT_EQ(calls[1].name, "FT_Write");
    // The caller's text has no CR; sendCommand adds it and sends everything in a single write.
    EXPECT_EQ(fake->writes(), std::vector<Bytes>{bytes("9990=\"Jos\xE9\"!\r")});
}

TEST_F(Protocol, NothingIsSentWhileNotConnected)
{
    // Only the flag is cleared and the device stays open, so it is the flag alone that holds the
    // writes back.
    com.Connected = false;
    const Millis start = clock.now();

    // The wait for the reply still runs its full length although nothing was sent, so a caller
    // gets the usual timeout text at the usual time.
    EXPECT_EQ(com.sendCommand("DFS=0!", 500), "-9999");
    EXPECT_EQ(elapsedSince(start), Millis{501});
    com.sendLine("9980=0");
    // writeParam differs from sendCommand here: it returns an empty text and not "-9999".
    EXPECT_EQ(com.writeParam(410, 57, true), "");
    EXPECT_TRUE(fake->writes().empty());
}

TEST_F(Protocol, AClosedDeviceIsNotTouchedAndTheWaitsRunOut)
{
    // The reverse of the case above: Connected stays true while the handle behind it is closed.
    com.wrapper()->closeDevice();
    // Removes the FT_Close just made, which would otherwise break the check for an empty record.
    fake->clearRecord();
    const Millis start = clock.now();

    EXPECT_EQ(com.queryParam(253, 100), "-9999");
    EXPECT_EQ(com.receiveByte(), 0);
    EXPECT_FALSE(com.sendByte(board::SOH));
    // The query takes 101 ms and the byte wait 501 ms. sendByte adds nothing, so it fails at once.
    EXPECT_EQ(elapsedSince(start), Millis{101 + 501});
    EXPECT_TRUE(fake->calls().empty()) << "a closed handle must not reach the library";
}

// --- bytes -------------------------------------------------------------------------

struct ByteCase {
    const char* name;
    // Without a value no byte ever comes.
    std::optional<std::int64_t> arrivesAfterMs;
    // Silence is reported as 0, so a caller can't tell it from a received 0x00.
    std::uint8_t expected;
    std::int64_t expectedElapsedMs;
};

using ByteWait = WaitTiming<ByteCase>;
using ByteParam = std::tuple<ByteCase, Reads>;

TEST_P(ByteWait, ReceiveByteWaitsUpTo500Ms)
{
    const ByteCase& c = timingCase();
    const Millis start = clock.now();
    // Two bytes arrive together, so the test can show that the first call takes just one of them.
    if (c.arrivesAfterMs) fake->deliverAt(start + Millis{*c.arrivesAfterMs}, Bytes{board::ACK, board::NAK});

    EXPECT_EQ(com.receiveByte(), c.expected);
    EXPECT_EQ(elapsedSince(start), Millis{c.expectedElapsedMs});
    // The time was checked before this second call. NAK has to be still in the queue; had the
    // first call dropped it, this one would run out and return 0.
    if (c.arrivesAfterMs) {
        EXPECT_EQ(com.receiveByte(), board::NAK) << "one byte at a time, no purge";
    }
    expectWaitedInTheProvider(c.expectedElapsedMs);
}

// A byte due at exactly 500 ms is still taken, and the wait gives up at 501, the same strict rule
// as for lines.
INSTANTIATE_TEST_SUITE_P(Protocol, ByteWait,
                         ::testing::Combine(::testing::Values(ByteCase{"AtOnce", 0, board::ACK, 0},
                                                              ByteCase{"AtTheLimit", 500, board::ACK, 500},
                                                              ByteCase{"Silent", std::nullopt, 0, 501}),
                                            ::testing::Values(Reads::Wait, Reads::Poll)),
                         timingName<ByteParam>);

// --- parameters --------------------------------------------------------------------

TEST_F(Protocol, QueriesParseTheBoardsReplies)
{
    fake->setResponder(testsupport::FakeFtdi::lineResponder([](const std::string& line) -> std::string {
        if (line == "254?") return "254=4.21 QV7-Firmware\r";
        if (line == "410?") return "410=57\r";
        return {};
    }));

    // The number ends at the blank, so the firmware name after it does no harm.
    EXPECT_DOUBLE_EQ(com.queryFloat(254), 4.21);
    EXPECT_EQ(com.queryInt(410), 57);
    // A silent board: the timeout text, read as numbers.
    EXPECT_EQ(com.queryInt(9952), -999);
    // The same timeout text gives -9999 here but -999 above. The integer reader drops the last
    // character, expecting a CR, and the float reader drops nothing. Code that checks for a
    // timeout must use the value that fits the call.
    EXPECT_DOUBLE_EQ(com.queryFloat(9952), -9999.0);
    EXPECT_EQ(fake->writes(), (std::vector<Bytes>{bytes("254?\r"), bytes("410?\r"), bytes("9952?\r"), bytes("9952?\r")}));
    // One purge per query, the unanswered ones included.
    EXPECT_EQ(fake->callCount("FT_Purge"), 4);
}

struct WriteParamCase {
    const char* name;
    bool enable;
    std::vector<Bytes> expectedWrites;
    // The 20 ms are the pause after the enable line; without that line there is no pause.
    std::int64_t expectedElapsedMs;
};

class WriteParam : public ConnectedCom, public ::testing::WithParamInterface<WriteParamCase> {};

TEST_P(WriteParam, SendsTheLinesAndDiscardsWhatCameDuringThePause)
{
    const WriteParamCase& c = GetParam();
    // The enable line is answered too. If its reply were kept, writeParam would return "wen=1" in
    // place of the parameter's reply.
    fake->setResponder(testsupport::FakeFtdi::lineResponder([](const std::string& line) -> std::string {
        if (line == "wen=1") return "wen=1\r";
        if (line == "410=-3!") return "410=-3\r";
        return {};
    }));
    int messagesHandled = 0;
    window.setProcedure([&](const platform::WindowMessage&) { ++messagesHandled; });
    // Posted before the call and handled only if something inside writeParam processes messages,
    // which makes the counter a sign of the pause.
    window.postMessage({0x8001, 0, 0});
    const Millis start = clock.now();

    EXPECT_EQ(com.writeParam(410, -3, c.enable), "410=-3\r");
    EXPECT_EQ(fake->writes(), c.expectedWrites);
    EXPECT_EQ(elapsedSince(start), Millis{c.expectedElapsedMs});
    EXPECT_EQ(messagesHandled, c.enable ? 1 : 0) << "only the pause processes window messages";
}

INSTANTIATE_TEST_SUITE_P(Protocol, WriteParam,
                         ::testing::Values(WriteParamCase{"WithEnable", true, {bytes("wen=1\r"), bytes("410=-3!\r")}, 20},
                                           WriteParamCase{"WithoutEnable", false, {bytes("410=-3!\r")}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- values --------------------------------------------------------------------------

struct ValueCase {
    const char* reply;
    // A double holds every 32-bit integer exactly, so the integer and the float tests can share
    // this type, the limits of the range included.
    std::optional<double> expected;  // nullopt: raises ConversionError
};

// googletest finds this by argument-dependent lookup and uses it in its messages. The text is
// printed quoted and with the CR escaped, where the default would be a dump of the object's bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.reply)); }

// The readers are static functions, so these tests need neither a device nor a clock.
class IntOfReply : public ::testing::TestWithParam<ValueCase> {};

TEST_P(IntOfReply, TakesTheTextAfterTheEqualsSign)
{
    const ValueCase& c = GetParam();
    if (c.expected) {
        EXPECT_EQ(board::qv7_com::intOfReply(c.reply), static_cast<std::int32_t>(*c.expected));
    } else {
        EXPECT_THROW(board::qv7_com::intOfReply(c.reply), platform::ConversionError);
    }
}

// The last character is dropped unseen, then the text after the "=" is read up to a blank. "12=345
// more text" and its CR give 345. "3=5" has no CR, so it loses its 5 and nothing is left to
// convert. Without an "=" the whole text counts, as in "57". A sign may appear once, and hex,
// fractions and values outside 32 bits raise an error.
INSTANTIATE_TEST_SUITE_P(
    Protocol, IntOfReply,
    ::testing::Values(ValueCase{"410=57\r", 57}, ValueCase{"12=345 more text\r", 345},
                      ValueCase{"-9999", -999},  // the timeout text loses its last digit like a CR
                      ValueCase{"3=-2\r", -2}, ValueCase{"3=+7\r", 7}, ValueCase{"57\r", 57},
                      ValueCase{"1=2147483647\r", 2147483647.0}, ValueCase{"1=-2147483648\r", -2147483648.0},
                      ValueCase{"1=2147483648\r", std::nullopt},  // out of range
                      ValueCase{"", std::nullopt}, ValueCase{"\r", std::nullopt}, ValueCase{"3=\r", std::nullopt},
                      ValueCase{"410 =57\r", std::nullopt},  // a blank before the "="
                      ValueCase{"3=abc\r", std::nullopt}, ValueCase{"3=1.5\r", std::nullopt},
                      ValueCase{"3=0x10\r", std::nullopt}, ValueCase{"3=+-1\r", std::nullopt},
                      ValueCase{"3=5", std::nullopt}));

class FloatOfReply : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FloatOfReply, ReadsADotDecimalNumber)
{
    const ValueCase& c = GetParam();
    if (c.expected) {
        EXPECT_DOUBLE_EQ(board::qv7_com::floatOfReply(c.reply), *c.expected);
    } else {
        EXPECT_THROW(board::qv7_com::floatOfReply(c.reply), platform::ConversionError);
    }
}

// Unlike the integer reader this one removes nothing at the end, so "4.3" keeps its 3 but "3=2.5"
// with a CR is refused. A reply is readable only if a blank ends the number, as in "254=5 x".
// Exponents are accepted, so "2.5e1" is 25, but infinity, nan and an overflow such as 1e999 raise
// an error and never reach the caller as a value.
INSTANTIATE_TEST_SUITE_P(
    Protocol, FloatOfReply,
    ::testing::Values(ValueCase{"-9999", -9999}, ValueCase{"254=4.21 QV7-Firmware\r", 4.21},
                      ValueCase{"4.3", 4.3},  // a configured firmware_version: no "=", no CR
                      ValueCase{"254=5 x", 5}, ValueCase{"+1.5", 1.5}, ValueCase{"2.5e1", 25},
                      ValueCase{"", std::nullopt}, ValueCase{"3=2.5\r", std::nullopt},  // the CR stays in
                      ValueCase{"1,5", std::nullopt}, ValueCase{"254 =4.2 x", std::nullopt},
                      ValueCase{"1.2.3", std::nullopt}, ValueCase{"inf", std::nullopt},
                      ValueCase{"nan", std::nullopt}, ValueCase{"1e999", std::nullopt},
                      ValueCase{"+-1", std::nullopt}, ValueCase{"-", std::nullopt}));

// --- delayMs -------------------------------------------------------------------------

TEST_F(Protocol, DelayMsEndsAtItsDeadlineAndKeepsTheWindowAlive)
{
    int messagesHandled = 0, afterCalls = 0;
    window.setProcedure([&](const platform::WindowMessage&) { ++messagesHandled; });
    com.afterWindowMessages = [&] { ++afterCalls; };
    // Posted once, before both delays. The first must leave it in the queue for the second to
    // handle.
    window.postMessage({0x8001, 0, 0});

    const Millis start = clock.now();
    // A delay of 0 returns before its first turn: no messages, no hook and no time.
    com.delayMs(0);
    EXPECT_EQ(messagesHandled, 0);
    EXPECT_EQ(afterCalls, 0);
    EXPECT_EQ(clock.now(), start);

    com.delayMs(20);
    EXPECT_EQ(elapsedSince(start), Millis{20});
    EXPECT_EQ(messagesHandled, 1);
    // 20 ms in steps of at most 5 ms take at least 4 turns. Shorter steps are allowed, so only the
    // lower bound is checked.
    EXPECT_GE(afterCalls, 4) << "every turn, in steps of at most 5 ms";

    // The updater stops an action by throwing from the hook.
    com.afterWindowMessages = [] { throw std::runtime_error("stopped"); };
    EXPECT_THROW(com.delayMs(1000), std::runtime_error);
    // The second delay starts at 20 ms and the hook throws in its first turn, at most one 5 ms
    // step later. Had the exception been held back to the end, the clock would stand at 1020 ms.
    EXPECT_LT(elapsedSince(start), Millis{30});
}
