// The variations a real board may show in its replies, as the knobs play
// them: line ends, a late LF, absent and clamped parameters, the user name
// padded or cut, and replies that come late.
#include "SimHost.h"

#include "sim/Eeprom.h"

namespace {

using simtest::SimHost;

// The expected answer to a read of an unwritten parameter, taken from the same function that
// supplies the board's initial values. It suits only plain parameters: 253 and 9990 answer with
// bracketed text after the value.
std::string param(int n) { return std::to_string(n) + "=" + std::to_string(sim::usedBoardParam(n)); }

// Everything that reaches the host within `ms`, byte by byte.
std::string drain(SimHost& host, int ms)
{
    // Unlike command(), this neither purges first nor stops at a CR, so line feeds, noise and
    // second lines stay visible to the test.
    std::string got;
    const auto deadline = host.clock.now() + platform::Millis{ms};
    while (host.clock.now() < deadline) {
        if (host.queued() > 0) {
            char b = 0;
            std::uint32_t n = 0;
            host.provider->FT_Read(host.handle, &b, 1, &n);
            got.append(&b, n);
        } else {
            // Time on the simulated clock moves by sleeping, so an empty queue has to sleep here
            // for the deadline to come.
            host.clock.sleepFor(platform::Millis{1});
        }
    }
    return got;
}

// The 50 ms window is what tells the rows apart: with late-lf=0 the LF falls inside it and the
// result equals crlf, while with late-lf=100 only the CR has arrived by then.
TEST(ReplyVariations, LineEnds)
{
    struct Case {
        const char* knobs;
        std::string wire;  // what "253?" brings within 50 ms
    };
    const Case cases[] = {
        {"", "253=1 [ready]\r"},
        {"crlf", "253=1 [ready]\r\n"},
        {"late-lf=0", "253=1 [ready]\r\n"},
        {"late-lf=100", "253=1 [ready]\r"},
    };
    for (const Case& c : cases) {
        SimHost host(c.knobs);
        host.open();
        host.writeText("253?\r");
        EXPECT_EQ(drain(host, 50), c.wire) << c.knobs;
    }

    SimHost noisy("crlf,garbage=1");
    noisy.open();
    noisy.writeText("253?\r");
    const std::string got = drain(noisy, 50);
    // Stops the test on a short answer, since size() - 2 would wrap around below and substr would
    // throw.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.find("253"), std::string::npos) << got;
    EXPECT_EQ(got.substr(got.size() - 2), "\r\n") << "noise ends in the board's line end";
}

TEST(ReplyVariations, ALateLfComesAfterTheNextPurgeAndBeforeTheNextReply)
{
    // A 1 ms latency timer hands over the CR at once; the host purges and
    // asks again before the LF is sent, so the next reply starts with it.
    SimHost host("late-lf=20");
    host.open();
    ASSERT_EQ(host.provider->FT_SetLatencyTimer(host.handle, 1), usb::FT_OK);
    EXPECT_EQ(host.command("253?"), "253=1 [ready]");
    // command() purges before it asks, but the LF of the first reply is not in the queue yet.
    // readLine() drops only the CR, so that LF shows up at the front of this line.
    EXPECT_EQ(host.command("429?"), "\n" + param(429));
    EXPECT_EQ(drain(host, 40), "\n") << "each reply has its own late LF";

    // A block answer waits behind the LF too.
    SimHost fast("no-pacing,late-lf=20");
    fast.open();
    EXPECT_EQ(fast.command("DFS=0!"), "DFS=0 [OK]");
    EXPECT_EQ(fast.command("DFX 1=3!"), "\nDFX 1=3 [ready]");
    // sendBlock() returns the first byte that comes, here the LF owed by the DFX reply. The ACK
    // must then be fetched with a plain readByte(), because another command would purge it.
    EXPECT_EQ(fast.sendBlock(sim::pseudoRandomBytes(128, 1), 0), '\n');
    EXPECT_EQ(fast.readByte(), simtest::ACK);
}

// "-9999" is what readLine() returns when no line ended in time; the board does not send it.
TEST(ReplyVariations, AbsentParametersGetNoReplyAtAll)
{
    SimHost host("absent=1256-1511:3100-3127:77");
    host.open();
    struct Case {
        std::vector<std::string> lines;
        std::string reply;  // to the last line
    };
    // All rows share one board, so their order matters: 1255 is read with its initial value before
    // the last row stores 5 in it.
    const Case cases[] = {
        {{"1256?"}, "-9999"},
        {{"1511?"}, "-9999"},
        {{"3127?"}, "-9999"},
        {{"77?"}, "-9999"},
        {{"wen=1", "1300=5!"}, "-9999"},
        {{"1300=5!"}, "-9999"},  // not even refused
        {{"1255?"}, param(1255)},
        {{"3099?"}, param(3099)},
        {{"78?"}, "78=0"},
        {{"253?"}, "253=1 [ready]"},
        {{"wen=1", "1255=5!"}, "1255=5 [OK]"},
    };
    for (const Case& c : cases) {
        std::string reply;
        for (const std::string& line : c.lines) reply = host.command(line, 500);
        EXPECT_EQ(reply, c.reply) << c.lines.back();
    }
    // Parameter 1300 cannot be read over the line, so the stored value is checked in the board
    // itself. The 5 in 1255 shows that writes outside the absent ranges do get through.
    const sim::BoardState s = host.board().state();
    EXPECT_EQ(s.param(1300), sim::usedBoardParam(1300)) << "the write to an absent parameter is not stored";
    EXPECT_EQ(s.param(1255), 5);

    // The user name is subject to the knob as well: neither the read nor the write of 9990 is
    // answered, and the initial name stays.
    SimHost nameless("absent=9990");
    nameless.open();
    EXPECT_EQ(nameless.command("9990?", 500), "-9999");
    nameless.command("wen=1!");
    EXPECT_EQ(nameless.command("9990=\"Hall\"!", 500), "-9999");
    EXPECT_EQ(nameless.board().state().userName, "St. Mary's Organ");
}

// The clamp is silent: 3000=120 is acknowledged with the 120 as sent, and only the read that
// follows shows 99. With the range 5-5 for parameter 77, the 9 written reads back as 5.
TEST(ReplyVariations, ClampedWritesReadBackClamped)
{
    SimHost host("clamp=3000-3127:0-99;400:-10-10;77:5-5");
    host.open();
    struct Case {
        int n;
        long long written;
        long long readBack;
    };
    const Case cases[] = {
        {3000, 120, 99}, {3127, -3, 0}, {3050, 42, 42}, {3128, 120, 120},
        {400, -300, -10}, {400, 11, 10}, {401, 300, 300}, {77, 9, 5},
    };
    for (const Case& c : cases) {
        const std::string echo = std::to_string(c.n) + "=" + std::to_string(c.written);
        host.command("wen=1");
        EXPECT_EQ(host.command(echo + "!"), echo + " [OK]") << "acknowledged as written";
        EXPECT_EQ(host.command(std::to_string(c.n) + "?"), std::to_string(c.n) + "=" + std::to_string(c.readBack)) << echo;
    }
    host.command("wen=1");
    // A value the range check refuses is not pulled into the clamp's limits and accepted.
    EXPECT_EQ(host.command("3001=40000!"), "3001=40000 [range]") << "the range check comes first";

    // What the board held before is answered as held: the clamp is on writes.
    int above = -1;
    // Looks for the first parameter in the clamped range whose initial value already exceeds 99;
    // the test needs one, and the assertion below stops it if there is none.
    for (int n = 3000; n <= 3127 && above < 0; ++n)
        if (sim::usedBoardParam(n) > 99) above = n;
    ASSERT_GE(above, 0);
    EXPECT_EQ(host.command(std::to_string(above) + "?"), param(above));
}

TEST(ReplyVariations, UserNamePaddedOrCut)
{
    const std::string forty = "Cathedral of St. Mary and All Saints No 2";  // 41 characters
    struct Case {
        const char* knobs;
        std::string written;
        std::string reply;  // to 9990? after the write
        // Padding belongs to the reply only, so the stored name is compared without it.
        std::string stored;
    };
    // The capacity cuts first and the pad fills up afterwards: "Cathedral" becomes the 8
    // characters "Cathedra", then 8 blanks bring it to 16. A pad shorter than the name changes
    // nothing. The NUL row builds its text from std::string parts because a literal would end at
    // the first NUL.
    const Case cases[] = {
        {"", forty, "9990=1 [User = " + forty.substr(0, 31) + "]", forty.substr(0, 31)},
        {"name-capacity=47", forty, "9990=1 [User = " + forty + "]", forty},
        {"name-capacity=12", "Cathedral Hall", "9990=1 [User = Cathedral Ha]", "Cathedral Ha"},
        {"name-pad=20", "Hall", "9990=1 [User = Hall                ]", "Hall"},
        {"name-pad=20:nul", "Hall", std::string("9990=1 [User = Hall") + std::string(16, '\0') + "]", "Hall"},
        {"name-pad=3", "Hall", "9990=1 [User = Hall]", "Hall"},
        {"name-pad=16,name-capacity=8", "Cathedral", "9990=1 [User = Cathedra        ]", "Cathedra"},
    };
    for (const Case& c : cases) {
        SimHost host(c.knobs);
        host.open();
        host.command("wen=1!");
        EXPECT_EQ(host.command("9990=\"" + c.written + "\"!"), "9990 [OK]") << c.knobs;
        EXPECT_EQ(host.command("9990?"), c.reply) << c.knobs;
        EXPECT_EQ(host.board().state().userName, c.stored) << c.knobs;
    }

    // The board as found holds the user knob's name, cut at the capacity.
    SimHost small("name-capacity=5");
    small.open();
    EXPECT_EQ(small.command("9990?"), "9990=1 [User = St. M]");
    SimHost large("name-capacity=47,user=" + forty);
    large.open();
    EXPECT_EQ(large.command("9990?"), "9990=1 [User = " + forty + "]");
}

TEST(ReplyVariations, LateRepliesArriveWhileTheHostWaitsForTheNext)
{
    // 429? is answered 700 ms late: after the host's 500 ms. Replies keep
    // their order, so the reply to 430? comes after it.
    SimHost host("late=1:700:429-499");
    host.open();
    // A reply outside the range must not use up the single late one.
    EXPECT_EQ(host.command("253?", 500), "253=1 [ready]") << "outside the range: on time";
    EXPECT_EQ(host.command("429?", 500), "-9999");
    EXPECT_EQ(host.command("430?", 500), param(429));
    // Read without a new command, whose purge could throw away the reply to 430? that is still on
    // its way.
    EXPECT_EQ(host.readLine(500), param(430));
    EXPECT_EQ(host.command("431?", 500), param(431)) << "one late reply only";

    SimHost two("late=2:600");
    two.open();
    EXPECT_EQ(two.command("253?", 500), "-9999");
    EXPECT_EQ(two.command("254?", 500), "253=1 [ready]");
    // The second question went out at about 500 ms, so its answer is due near 1100 ms. The first
    // answer was read at about 600 ms, and 300 ms more still leaves the queue empty.
    two.clock.advance(platform::Millis{300});
    EXPECT_EQ(two.queued(), 0u) << "the second one is late too";
    EXPECT_EQ(two.readLine(500), "254=4.15 [FW 4.15, QV7 Standard]");
    EXPECT_EQ(two.command("253?", 500), "253=1 [ready]");
}

}  // namespace

// Each row changes the wording of some replies and leaves the others alone. The suffix value keeps
// its leading blank, and the tail row asks twice to see the second reply carry t=2. With ack=echo
// nothing follows the write reply's own text.
TEST(ReplyVariations, ReplyDialectsWordWhatTheBoardSays)
{
    struct Case {
        const char* knobs;
        std::vector<std::string> lines;
        std::string reply;  // to the last line
    };
    const Case cases[] = {
        {"param-reply=[{n}]={v}", {"1005?"}, "[1005]=" + std::to_string(sim::usedBoardParam(1005))},
        {"param-reply={v}", {"1005?"}, std::to_string(sim::usedBoardParam(1005))},
        {"param-reply={v}", {"9910?"}, "0"},
        {"identity-reply={n}:{v} ({f})", {"9952?"}, "9952:70412 (serial)"},
        {"identity-reply={n}:{v} ({f})", {"253?"}, "253=1 [ready]"},  // liveness keeps its wording
        {"write-reply=set {v},ack=echo", {"wen=1", "1005=7!"}, "set 7"},
        {"suffix= [OK]", {"9990?"}, "9990=1 [User = St. Mary's Organ] [OK]"},
        {"tail", {"253?", "253?"}, "253=1 [ready] t=2"},
        {"name-case=upper", {"wen=1!", "9990=\"Nave\"!", "9990?"}, "9990=1 [User = NAVE]"},
        {"reply-delay=300", {"1005?"}, "-9999"},  // later than a 200 ms wait
        {"reply-delay=300", {"253?"}, "253=1 [ready]"},  // only parameters are slow
    };
    for (const Case& c : cases) {
        SimHost host(c.knobs);
        host.open();
        std::string reply;
        // The 200 ms limit lies below the 300 ms of reply-delay, so a delayed parameter read times
        // out while 253? still answers in time. Only the reply to the last line is kept.
        for (const std::string& line : c.lines) reply = host.command(line, 200);
        EXPECT_EQ(reply, c.reply) << c.knobs << ": " << c.lines.back();
    }
}

TEST(ReplyVariations, ASecondLineFollowsEachWritesReply)
{
    SimHost host("second-line=stored:5");
    host.open();
    host.command("wen=1");
    // Sent as raw text and drained, because command() would return at the first CR and miss the
    // second line.
    host.writeText("1005=7!\r");
    EXPECT_EQ(drain(host, 50), "1005=7 [OK]\rstored\r");
}
