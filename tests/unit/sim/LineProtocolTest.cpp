// The controller firmware's line protocol, through the emulated chip.
#include "SimHost.h"

#include "sim/Eeprom.h"

namespace {

using simtest::SimHost;

TEST(LineProtocol, DefaultBoardAnswersTheReadoutQueries)
{
    SimHost host;
    host.open();
    // The helper returns "-9999" when no line arrives in time, and strips the CR from the lines it
    // does return. Stored parameters are compared with usedBoardParam, so the expected values
    // follow the emulated EEPROM contents.
    const std::pair<const char*, std::string> cases[] = {
        {"253?", "253=1 [ready]"},
        {"254?", "254=4.15 [FW 4.15, QV7 Standard]"},
        {"3?", "3=1 [#2025-03-14]"},
        {"9952?", "9952=70412 [serial]"},
        {"9990?", "9990=1 [User = St. Mary's Organ]"},
        {"9900?", "9900=2 [Core 2 #21]"},
        {"9910?", "9910=0"},
        {"410?", "410=" + std::to_string(sim::usedBoardParam(410))},
        {"1511?", "1511=" + std::to_string(sim::usedBoardParam(1511))},
        {"3000?", "3000=" + std::to_string(sim::usedBoardParam(3000))},
        {"77?", "77=0"},
        {"", "-9999"},  // an empty line gets no reply
        {"hello", "hello [error]"},
        {"12a?", "12a? [error]"},
    };
    // All queries go to the same open board, so the two [error] lines and the empty one must not
    // disturb the query that follows them.
    for (const auto& [line, reply] : cases) EXPECT_EQ(host.command(line, 500), reply) << line;
}

TEST(LineProtocol, WriteEnableCoversExactlyTheNextCommand)
{
    struct Case {
        std::vector<std::string> lines;
        std::string echo;
        const char* refusal;  // nullptr: accepted, answered in the ack knob's wording
        int param410;  // afterwards (-1: unchanged)
        std::string user;  // afterwards ("" : unchanged)
    };
    const int before = sim::usedBoardParam(410);
    // Any command uses up the enable, even a query: after wen=1 and 253? the write is locked
    // again. The [range] and [read only] rows send wen=1 first, as an unarmed write would be
    // answered [locked].
    const Case cases[] = {
        {{"410=64!"}, "410=64", "[locked]", -1, ""},
        {{"wen=1", "410=64!"}, "410=64", nullptr, 64, ""},
        {{"wen=1!", "410=64!"}, "410=64", nullptr, 64, ""},
        {{"wen=1", "410=64!", "410=65!"}, "410=65", "[locked]", 64, ""},
        {{"wen=1", "253?", "410=64!"}, "410=64", "[locked]", -1, ""},
        {{"wen=1", "410=40000!"}, "410=40000", "[range]", -1, ""},
        {{"wen=1", "254=5!"}, "254=5", "[read only]", -1, ""},
        {{"wen=1!", "9990=\"Cathedral\"!"}, "9990", nullptr, -1, "Cathedral"},
        {{"9990=\"Cathedral\"!"}, "9990", "[locked]", -1, ""},
    };
    // Every wording of the acknowledgement; the refusals keep theirs.
    const std::pair<const char*, const char*> wordings[] = {
        {"", " [OK]"}, {"ack=plain", " OK"}, {"ack=echo", ""}, {"ack=word:done", " [done]"}};
    for (const auto& [knobs, ok] : wordings) {
        for (const Case& c : cases) {
            // A new board for each of the 36 combinations keeps a 410 or a user name written by
            // one case out of the next one's expected state.
            SimHost host(knobs);
            host.open();
            std::string reply;
            for (const std::string& line : c.lines) {
                reply = host.command(line);
                // rfind with position 0 tests for a prefix, so this covers both "wen=1" and
                // "wen=1!"; both are acknowledged as wen=1.
                if (line.rfind("wen=1", 0) == 0) {
                    EXPECT_EQ(reply, std::string("wen=1") + ok) << knobs;
                }
            }
            EXPECT_EQ(reply, c.echo + (c.refusal ? std::string(" ") + c.refusal : std::string(ok)))
                << knobs << ": " << c.lines.back();
            // The reply alone does not prove a write, so the stored values are checked too. In the
            // row that writes 64 and then 65, 410 must hold 64.
            const sim::BoardState s = host.board().state();
            EXPECT_EQ(s.param(410), c.param410 < 0 ? before : c.param410) << knobs << ": " << c.lines.back();
            EXPECT_EQ(s.userName, c.user.empty() ? "St. Mary's Organ" : c.user) << knobs << ": " << c.lines.back();
        }
    }
}

TEST(LineProtocol, RamParametersAreLostAtBootEepromParametersAreKept)
{
    SimHost host;
    host.open();
    host.command("wen=1");
    EXPECT_EQ(host.command("77=5!"), host.acked("77=5"));
    // The first wen=1 was used up by the write to 77, so the write to 420 needs its own.
    host.command("wen=1");
    EXPECT_EQ(host.command("420=5!"), host.acked("420=5"));
    host.board().powerCycle();
    EXPECT_EQ(host.command("77?"), "77=0");
    EXPECT_EQ(host.command("420?"), "420=5");
}

TEST(LineProtocol, ReplyReachesTheHostWhenTheLatencyTimerRunsOut)
{
    SimHost host;
    host.open();
    host.writeText("253?\r");  // 5 bytes out, 14 back: about 3.3 ms on the line at 57600
    // The reply is complete after about 3.3 ms, so at 15 ms only the latency timer holds it back.
    // The next 5 ms pass the end of the timer.
    host.clock.advance(platform::Millis{15});
    EXPECT_EQ(host.queued(), 0u) << "the chip holds the bytes until its 16 ms latency timer runs out";
    host.clock.advance(platform::Millis{5});
    EXPECT_EQ(host.queued(), 14u);

    ASSERT_EQ(host.provider->FT_SetLatencyTimer(host.handle, 2), usb::FT_OK);
    // The 14 bytes of the first reply were never read; without the purge they would be counted
    // again below. With a 2 ms timer the new reply is due after about 3.3 + 2 ms, inside the 6 ms
    // allowed.
    host.purge();
    host.writeText("253?\r");
    host.clock.advance(platform::Millis{6});
    EXPECT_EQ(host.queued(), 14u);
}

TEST(LineProtocol, AReadWithATimeOutWakesWhenTheChipReleasesTheBytes)
{
    // "253?" CR out, "253=1 [ready]" CR back: 19 bytes of 174 us on the line,
    // the last one at 3306 us. The chip hands them over one latency timer
    // after the first byte of their USB packet.
    struct Case {
        std::uint8_t latencyMs;
        std::int64_t minUs, maxUs;
    };
    // With 1 ms the last byte decides: 3306 us, plus at most one more timer period. With 16 ms the
    // first reply byte decides: it is the sixth on the line, at about 1042 us, so the release
    // comes near 17042 us.
    for (const Case c : {Case{1, 3306, 4306}, Case{16, 16000, 17400}}) {
        SimHost host;
        host.open();
        ASSERT_EQ(host.provider->FT_SetLatencyTimer(host.handle, c.latencyMs), usb::FT_OK);
        // The 100 ms read time-out is far above both upper limits, so a read that ends within them
        // was woken by the bytes and not by the time-out.
        ASSERT_EQ(host.provider->FT_SetTimeouts(host.handle, 100, 0), usb::FT_OK);
        host.writeText("253?\r");
        const auto start = host.clock.nowMicros();
        std::uint8_t reply[14] = {};
        std::uint32_t got = 0;
        ASSERT_EQ(host.provider->FT_Read(host.handle, reply, sizeof reply, &got), usb::FT_OK);
        const auto tookUs = (host.clock.nowMicros() - start).count();
        EXPECT_EQ(std::string(reply, reply + got), "253=1 [ready]\r");
        EXPECT_GE(tookUs, c.minUs) << int{c.latencyMs};
        EXPECT_LE(tookUs, c.maxUs) << int{c.latencyMs};
    }

    SimHost silent("silent");
    silent.open();
    ASSERT_EQ(silent.provider->FT_SetTimeouts(silent.handle, 100, 0), usb::FT_OK);
    silent.writeText("253?\r");
    const auto start = silent.clock.nowMicros();
    std::uint8_t b = 0;
    // Starts at 9 so that the 0 expected below must have been written by FT_Read. A time-out still
    // returns FT_OK, and only the count shows that nothing came.
    std::uint32_t got = 9;
    ASSERT_EQ(silent.provider->FT_Read(silent.handle, &b, 1, &got), usb::FT_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(silent.clock.nowMicros() - start, std::chrono::milliseconds(100)) << "exactly the read time-out";
}

// A full-speed USB packet of 64 bytes carries two FTDI status bytes, which leaves 62 for data. A
// full packet is sent at once; only a partly filled one waits for the timer.
TEST(LineProtocol, A62BytePacketGoesOutBeforeTheLatencyTimer)
{
    SimHost host;
    host.open();
    const std::string longLine(70, 'x');  // answered "<line> [error]": 79 bytes
    host.writeText(longLine + "\r");
    const auto sent = host.clock.now();
    while (host.queued() == 0) host.clock.advance(platform::Millis{1});
    const auto elapsed = host.clock.now() - sent;
    // The other 17 of the 79 reply bytes are not in yet. The 133 bytes on the line take about 23.1
    // ms, while waiting for the timer would take at least 12.3 + 16 ms.
    EXPECT_EQ(host.queued(), 62u);
    // 71 bytes out and 62 back at 10 bit times each, well before 71 bytes + 16 ms
    EXPECT_LE(elapsed.count(), 25);
    EXPECT_GE(elapsed.count(), 22);
}

TEST(LineProtocol, BoardHearsNothingAtTheWrongBaudRate)
{
    SimHost host;
    host.open(9600);
    EXPECT_EQ(host.command("253?", 200), "-9999");
    // The same handle is used again without a reopen, and the first query at the right rate must
    // already succeed, so the attempt at 9600 may leave nothing in the board's line buffer.
    ASSERT_EQ(host.provider->FT_SetBaudRate(host.handle, 57600), usb::FT_OK);
    EXPECT_EQ(host.command("253?", 200), "253=1 [ready]");
}

TEST(LineProtocol, FactoryDefaultsAreConfirmedOnlyWithAnInitialisedEeprom)
{
    for (const bool blank : {false, true}) {
        SimHost host(blank ? "eeprom-blank" : "");
        host.open();
        // The command is acknowledged even with a blank EEPROM. The separate "SFX [stored]" line
        // is what tells the host that the defaults were really saved.
        EXPECT_EQ(host.command("SFX 1=9!"), host.acked("SFX 1=9"));
        EXPECT_EQ(host.readLine(500), blank ? "-9999" : "SFX [stored]");
        const sim::BoardState s = host.board().state();
        EXPECT_EQ(s.factoryDefaultsStored, !blank);
        if (!blank) {
            EXPECT_EQ(s.factoryDefaults.bytes(), s.eeprom.bytes());
        }
    }
}

TEST(LineProtocol, FaultKnobsOnReplies)
{
    {
        SimHost host("silent");
        host.open();
        EXPECT_EQ(host.command("253?", 500), "-9999");
    }
    {
        SimHost host("garbage=2");
        host.open();
        // The count is used up by replies: two are noise, which must still arrive as a line but
        // not contain the number asked for, and the third is clean.
        for (int i = 0; i < 2; ++i) {
            const std::string r = host.command("253?");
            EXPECT_NE(r, "-9999");
            EXPECT_EQ(r.find("253"), std::string::npos) << r;
        }
        EXPECT_EQ(host.command("253?"), "253=1 [ready]");
    }
    {
        SimHost host("fw=3.4,fw-name=QV7 Classic,fpga-date=2024-02-02,serial=5,scan-core=4,scan-version=19,user=Hall");
        host.open();
        EXPECT_EQ(host.command("254?"), "254=3.4 [FW 3.4, QV7 Classic]");
        EXPECT_EQ(host.command("3?"), "3=1 [#2024-02-02]");
        EXPECT_EQ(host.command("9952?"), "9952=5 [serial]");
        EXPECT_EQ(host.command("9900?"), "9900=4 [Core 4 #19]");
        EXPECT_EQ(host.command("9990?"), "9990=1 [User = Hall]");
    }
    {
        SimHost host("fpga-corrupt");
        host.open();
        EXPECT_EQ(host.command("9910?"), "9910=-3");
        EXPECT_EQ(host.command("3?"), "3=0 [#]");
    }
    {
        SimHost host("no-firmware");
        host.open();
        // Without firmware the board stays in its bootloader, which does not answer the line
        // protocol.
        EXPECT_EQ(host.command("253?", 500), "-9999");
        EXPECT_EQ(host.board().state().mode, sim::BoardState::Mode::Bootloader);
    }
}

TEST(LineProtocol, RuntimeKnobsAndLineNoise)
{
    SimHost host;
    host.open();
    // The rates here are set to 1, so the outcome does not depend on the random sequence.
    host.board().setKnobs("bit-errors=1");  // every byte to the board has a flipped bit
    EXPECT_EQ(host.command("253?", 300), "-9999");
    host.board().setKnobs("bit-errors=0,drop=1");
    EXPECT_EQ(host.command("253?", 300), "-9999");
    host.board().setKnobs("drop=0");
    // what the noise left in the line buffer ends with the next CR
    EXPECT_NE(host.command("253?"), "253=1 [ready]");
    EXPECT_EQ(host.command("253?"), "253=1 [ready]");
}

}  // namespace
