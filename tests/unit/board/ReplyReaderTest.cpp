// The one reader of the board's replies: a reply line as a value, silence,
// noise or another parameter's reply; reads repeated until values agree;
// fields of an identity reply agreed one by one.
#include "ConnectedCom.h"

#include "board/ReplyReader.h"

#include <deque>
#include <map>
#include <memory>

namespace boardtest {
namespace {

using board::ParameterRead;
using Kind = board::ReplyReading<std::int32_t>::Kind;

TEST(ReplyReader, ALineIsAValueSilenceNoiseOrAnotherParametersReply)
{
    struct Case {
        std::string reply;  // as collected
        bool heard;         // bytes came (for the time-out text)
        Kind kind;
        std::int32_t value;
    } cases[] = {
        {"1005=64\r", true, Kind::Value, 64},
        {"1005=64 [OK]\r", true, Kind::Value, 64},
        {"[1005]=64\r", true, Kind::Value, 64},       // what stands before "=" is the board's wording
        {"1005?=64\r", true, Kind::Value, 64},
        {"P1005=64\r", true, Kind::Value, 64},
        {"01005=64\r", true, Kind::Value, 64},
        {"64\r", true, Kind::Value, 64},              // the value alone
        {"64 [OK]\r", true, Kind::Value, 64},
        {"1005\r", true, Kind::Value, 1005},          // the number alone, nothing after it
        {"\n1005=64\r", true, Kind::Value, 64},       // the LF of the previous CR LF
        {"=-7 [x]\r", true, Kind::Value, -7},
        {"1005 [error]\r", true, Kind::Noise, 0},     // its own number, then words: no value
        {"1005=6x\r", true, Kind::Noise, 0},
        {"1005=\r", true, Kind::Noise, 0},
        {"stored\r", true, Kind::Noise, 0},
        {"1005=64", true, Kind::Noise, 0},            // no line end
        {"-9999", true, Kind::Noise, 0},              // bytes came, the line did not end in time
        {"-9999", false, Kind::Silent, 0},
        {"1006=9\r", true, Kind::OtherParameter, 0},  // a late answer to the query before
        {"x1006=9\r", true, Kind::OtherParameter, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const auto r = board::readIntReply(1005, c.reply, c.heard);
        EXPECT_EQ(r.kind, c.kind);
        if (c.kind == Kind::Value) {
            EXPECT_EQ(r.value, c.value);
        }
        if (c.kind == Kind::OtherParameter) {
            EXPECT_EQ(r.other, 1006);
        }
    }
    // A version: the value runs to a blank, or to the line's end.
    EXPECT_DOUBLE_EQ(board::readFloatReply(254, "254=4.15 [FW 4.15, QV7]\r", true).value, 4.15);
    EXPECT_DOUBLE_EQ(board::readFloatReply(254, "4.15\r", true).value, 4.15);
    EXPECT_EQ(board::readFloatReply(254, "254=? [FW ?]\r", true).kind, board::ReplyReading<double>::Kind::Noise);
}

class ReplyReaderOnTheLine : public ConnectedCom {
protected:
    // Replies to "<n>?" in turn; "" = none at all. Past the list, `rest`.
    void answer(std::deque<std::string> replies, std::string rest = "")
    {
        auto left = std::make_shared<std::deque<std::string>>(std::move(replies));
        fake->setResponder(testsupport::FakeFtdi::lineResponder([this, left, rest](const std::string&) {
            ++queries;
            if (left->empty()) return rest.empty() ? rest : rest + "\r";
            std::string r = left->front();
            left->pop_front();
            return r.empty() ? r : r + "\r";
        }));
    }
    int queries = 0;
};

TEST_F(ReplyReaderOnTheLine, ReadsEndAsTheBoardAnswers)
{
    struct Case {
        const char* what;
        std::deque<std::string> replies;
        ParameterRead::Status status;
        std::int32_t value;
        int queries;
        std::int64_t maxMs;  // the read takes at most this long
    } cases[] = {
        {"a value", {"1005=3"}, ParameterRead::Status::Value, 3, 1, 10},
        {"silence twice is silence", {"", ""}, ParameterRead::Status::Silent, 0, 2, 1010},
        // An unreadable reply ends its attempt at once: no 500 ms waited out.
        {"noise, four times", {"1005 [error]", "1005 [error]", "1005 [error]", "1005 [error]"},
         ParameterRead::Status::Noise, 0, 4, 40},
        {"noise then silence stays noise", {"1005=x", "", "", ""}, ParameterRead::Status::Noise, 0, 4, 1600},
        {"noise then a value", {"1005=x", "1005=8"}, ParameterRead::Status::Value, 8, 2, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        queries = 0;
        answer(c.replies, "");
        const auto start = clock.now();
        const ParameterRead r = board::readParameter(com, 1005);
        EXPECT_EQ(r.status, c.status);
        if (c.status == ParameterRead::Status::Value) {
            EXPECT_EQ(r.value, c.value);
        }
        EXPECT_EQ(queries, c.queries);
        EXPECT_LE(elapsedSince(start).count(), c.maxMs);
    }
}

TEST_F(ReplyReaderOnTheLine, AgreedReadsNeedTwoEqualValues)
{
    struct Case {
        std::deque<std::string> replies;
        ParameterRead::Status status;
        std::int32_t value;
        std::string detail;
    } cases[] = {
        {{"1005=7", "1005=7"}, ParameterRead::Status::Value, 7, ""},
        {{"1005=5", "1005=7", "1005=7"}, ParameterRead::Status::Value, 7, ""},
        {{"1005=1", "1005=2", "1005=3", "1005=4"}, ParameterRead::Status::Noise, 0, "1, 2, 3, 4"},
        {{"", ""}, ParameterRead::Status::Silent, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replies.front());
        answer(c.replies);
        const ParameterRead r = board::readParameterAgreed(com, 1005);
        EXPECT_EQ(r.status, c.status);
        if (c.status == ParameterRead::Status::Value) {
            EXPECT_EQ(r.value, c.value);
        }
        EXPECT_EQ(r.detail, c.detail);
        EXPECT_EQ(r.disagreed, !c.detail.empty());
    }
}

TEST_F(ReplyReaderOnTheLine, IdentityFieldsAgreeOneByOne)
{
    // A tail that changes does not count; a field never read twice alike is
    // noise; a query never answered is absent.
    const auto cut = [](const std::string& reply) {
        const auto v = board::readIntReply(9900, reply, true);
        std::vector<std::optional<std::string>> f(2);
        if (v.kind == Kind::Value) f[0] = std::to_string(v.value);
        f[1] = reply.substr(0, reply.find(" t="));
        return f;
    };
    answer({"9900=2 t=1", "9900=2 t=2", "9900=2 t=3"});
    auto fields = board::readAgreedFields(com, 9900, 500, 2, cut);
    EXPECT_EQ(fields[0].status, board::FieldReading::Status::Agreed);
    EXPECT_EQ(fields[0].text, "2");
    EXPECT_EQ(fields[1].status, board::FieldReading::Status::Agreed);

    answer({"9900=1", "9900=2", "9900=3", "9900=4"});
    fields = board::readAgreedFields(com, 9900, 500, 2, cut);
    EXPECT_EQ(fields[0].status, board::FieldReading::Status::Noise);
    EXPECT_EQ(fields[0].detail, "1, 2, 3, 4");

    queries = 0;
    answer({"", ""});
    fields = board::readAgreedFields(com, 9900, 500, 2, cut);
    EXPECT_EQ(fields[0].status, board::FieldReading::Status::Absent);
    EXPECT_EQ(queries, 2);
}

}  // namespace
}  // namespace boardtest
