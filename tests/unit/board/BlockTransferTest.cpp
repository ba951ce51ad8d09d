// The block transfer against a scripted receiver on the fake device.
#include "ConnectedCom.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace boardtest;
using board::ACK;
using board::CAN;
using board::EOT;
using board::NAK;
using board::SOH;
using platform::Millis;
using Bytes = testsupport::FakeFtdi::Bytes;

namespace {

// Lies outside 0 to 255, so it can't be mistaken for a byte the board sends, 0x00 included. This
// is why the scripts hold int and not bytes.
constexpr int kSilent = -1;

// Follows the sender's writes frame by frame and answers each complete
// frame (after its checksum byte) and each EOT from a script; an empty
// script, or kSilent, answers nothing.
struct Receiver {
    std::deque<int> frameAnswers;
    std::deque<int> eotAnswers;
    std::vector<Bytes> frames;  // header, data and checksum of every try
    int eots = 0;
    int framePos = 0;  // writes seen of the current frame: SOH, number, complement, data, checksum

    // Uses up one script entry per call, kSilent included. With {NAK, kSilent, ACK} the first EOT
    // gets NAK, the second gets nothing and the third gets ACK.
    static void answer(testsupport::FakeFtdi& fake, std::deque<int>& script)
    {
        if (script.empty()) return;
        const int a = script.front();
        script.pop_front();
        if (a != kSilent) fake.deliver(Bytes{static_cast<std::uint8_t>(a)});
    }

    // Counts writes, not bytes, so it depends on the sender splitting each frame into exactly five
    // writes. EOT is recognised only between frames; inside one, a number, complement or checksum
    // byte of the same value belongs to the frame.
    void onWrite(testsupport::FakeFtdi& fake, const Bytes& w)
    {
        if (framePos == 0 && w == Bytes{EOT}) {
            ++eots;
            answer(fake, eotAnswers);
            return;
        }
        // Every try opens a new entry, so frames.size() is the number of tries and not the number
        // of blocks.
        if (framePos == 0) frames.emplace_back();
        frames.back().insert(frames.back().end(), w.begin(), w.end());
        // The fifth write is the checksum. Going back to 0 here also lets a test's own responder
        // see, after onWrite, that a frame has just been completed.
        if (++framePos == 5) {
            framePos = 0;
            answer(fake, frameAnswers);
        }
    }
};

class BlockTransfer : public ConnectedCom {
protected:
    void SetUp() override
    {
        ConnectedCom::SetUp();
        // The lambda holds its own shared_ptr to the receiver. Scripts that a test fills in later
        // are therefore seen here, and the receiver lives as long as the responder does.
        fake->setResponder([r = receiver](testsupport::FakeFtdi& f, const Bytes& w) { r->onWrite(f, w); });
    }
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
};

}  // namespace

// --- framing ---------------------------------------------------------------------------

struct FrameCase {
    const char* name;
    std::uint16_t block;
    std::optional<std::uint8_t> fill;  // nullopt: the buffer holds its own index pattern
    std::uint8_t number, complement;
};

class BlockFrame : public BlockTransfer, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(BlockFrame, SendsHeaderDataInOneWriteAndChecksum)
{
    const FrameCase& c = GetParam();
    // The i / 256 term makes blocks differ that i * 7 alone would repeat: block 2 starts at offset
    // 256, where 256 * 7 is 0 modulo 256, so it would equal block 0. With the term its first byte
    // is 1, and data taken from the wrong block shows up.
    for (std::size_t i = 0; i < com.FileBuffer.size(); ++i)
        com.FileBuffer[i] = c.fill ? *c.fill : static_cast<std::uint8_t>(i * 7 + i / 256);
    receiver->frameAnswers = {ACK};

    EXPECT_EQ(com.sendBlock(c.block), "Packet: " + std::to_string(c.block));

    const auto begin = com.FileBuffer.begin() + std::ptrdiff_t{c.block} * 128;
    const Bytes data(begin, begin + 128);
    unsigned sum = 0;
    for (auto b : data) sum += b;
    // Number is the low byte of the block and complement is 255 minus it. Block 3124 is 12 * 256 +
    // 52, which gives 0x34 and 0xCB. The checksum covers the 128 data bytes only, not the header.
    const std::vector<Bytes> expected{{SOH}, {c.number}, {c.complement}, data, {static_cast<std::uint8_t>(sum % 256)}};
    EXPECT_EQ(fake->writes(), expected);
    // 128 * 255 is 32640, and 32640 modulo 256 is 128, or 0x80. This checks the checksum against a
    // fixed value besides the sum computed above. An empty fill compares unequal, so pattern cases
    // skip it.
    if (c.fill == 0xFF) {
        EXPECT_EQ(fake->writes().back(), Bytes{0x80});
    }
    EXPECT_EQ(tally.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(BlockTransfer, BlockFrame,
                         ::testing::Values(FrameCase{"First", 0, std::nullopt, 0x00, 0xFF},
                                           FrameCase{"Block255", 255, std::nullopt, 0xFF, 0x00},
                                           FrameCase{"Block256WrapsToZero", 256, std::nullopt, 0x00, 0xFF},
                                           FrameCase{"LastInTheBuffer", 3124, std::nullopt, 0x34, 0xCB},
                                           FrameCase{"ChecksumOfAllFF", 5, 0xFF, 0x05, 0xFA}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockTransfer, ABlockOutsideTheBufferIsRefusedBeforeAnythingIsSent)
{
    // Block 3124 is the last one accepted, so 3125 is the nearest index past the end. The empty
    // call list shows that not even the purge was made.
    EXPECT_THROW(com.sendBlock(3125), std::out_of_range);
    EXPECT_TRUE(fake->calls().empty());
}

// --- answers ---------------------------------------------------------------------------

struct AnswerCase {
    const char* name;
    std::deque<int> frameAnswers;
    std::deque<int> eotAnswers;
    std::string expected;
    int tries;
    // The expected tally, which differs from the number of failed tries: a NAK costs a try but
    // isn't counted as an error.
    std::int32_t errors;
    board::ErrorKind lastKind;
    int eots;
};

class BlockAnswers : public BlockTransfer, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(BlockAnswers, RetriesAndCountsAsTheBoardAnswers)
{
    const AnswerCase& c = GetParam();
    receiver->frameAnswers = c.frameAnswers;
    receiver->eotAnswers = c.eotAnswers;
    fake->deliver(Bytes{ACK});  // a stale answer: the purge before the block drops it

    EXPECT_EQ(com.sendBlock(7), c.expected);
    EXPECT_EQ(static_cast<int>(receiver->frames.size()), c.tries);
    // SOH, number and complement make 3 bytes, the data 128 and the checksum 1, together 132. A
    // retry sends the whole frame again.
    for (const auto& f : receiver->frames) ASSERT_EQ(f.size(), 132u);
    EXPECT_EQ(tally.count(), c.errors);
    EXPECT_EQ(tally.lastKind(), c.lastKind);
    EXPECT_EQ(receiver->eots, c.eots);
    EXPECT_EQ(fake->callCount("FT_Purge"), 1) << "purged once per block, not between tries";
}

// A block gets at most five tries; after the fifth failure up to six EOTs are sent, ending early
// on an ACK. Silence and unknown bytes each count one SyncErr per try, but a silent EOT adds
// nothing, as FiveNaks shows. CAN ends the block at once without an EOT and is counted too, so two
// garbage bytes and a CAN give 3.
INSTANTIATE_TEST_SUITE_P(
    BlockTransfer, BlockAnswers,
    ::testing::Values(
        AnswerCase{"Ack", {ACK}, {}, "Packet: 7", 1, 0, board::ErrorKind::noErr, 0},
        AnswerCase{"FourNaksThenAck", {NAK, NAK, NAK, NAK, ACK}, {}, "Packet: 7", 5, 0, board::ErrorKind::noErr, 0},
        AnswerCase{"FiveNaks", {NAK, NAK, NAK, NAK, NAK}, {NAK, kSilent, ACK}, "Out of sync at Packet 7", 5, 0,
                   board::ErrorKind::noErr, 3},
        AnswerCase{"Silence", {}, {}, "Out of sync at Packet 7", 5, 5, board::ErrorKind::SyncErr, 6},
        AnswerCase{"GarbageTwiceThenCancel", {'C', 0x00, CAN}, {}, "Canceled by remote", 3, 3,
                   board::ErrorKind::CancelErr, 0},
        AnswerCase{"GarbageThenAck", {0x7F, ACK}, {}, "Packet: 7", 2, 1, board::ErrorKind::SyncErr, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockTransfer, ASilentBoardCostsFiveByteWaitsAndPausesThenSixEotWaits)
{
    const Millis start = clock.now();
    EXPECT_EQ(com.sendBlock(0), "Out of sync at Packet 0");
    // Each wait ends at 501 ms, the first millisecond past the 500 ms limit, and each failed try
    // adds a 20 ms pause. That is 2605 ms for the tries and 3006 ms for the EOTs, which have no
    // pause: 5611 ms in all.
    EXPECT_EQ(elapsedSince(start), Millis{5 * (501 + 20) + 6 * 501});
}

TEST_F(BlockTransfer, ALateAnswerIsExaminedAfterTheNextTry)
{
    // The board answers the first frame twice (NAK, then ACK): the ACK stays
    // queued and answers the second try at once.
    fake->setResponder([r = receiver](testsupport::FakeFtdi& f, const Bytes& w) {
        // Runs first so that the scripted NAK is queued ahead of the extra ACK. In the other order
        // the first try would succeed.
        r->onWrite(f, w);
        if (r->framePos == 0 && r->frames.size() == 1 && w.size() == 1) f.deliver(Bytes{ACK});
    });
    // The second frame gets no answer of its own, so only the ACK left in the queue can end the
    // block. A purge between tries would lose it.
    receiver->frameAnswers = {NAK, kSilent};

    EXPECT_EQ(com.sendBlock(1), "Packet: 1");
    EXPECT_EQ(receiver->frames.size(), 2u);
}

TEST_F(BlockTransfer, TheLateLfOfACrLfReplyBeforeTheAnswerIsNoFailure)
{
    // The LF of the receive command's reply arrives after the purge, just
    // before the board's ACK.
    receiver->frameAnswers = {kSilent};
    fake->setResponder([r = receiver](testsupport::FakeFtdi& f, const Bytes& w) {
        r->onWrite(f, w);
        // The script stays silent, so these two bytes are the whole answer. The LF has to be
        // skipped within the same wait: treated like other unknown bytes, it would cost a second
        // frame and a SyncErr.
        if (r->framePos == 0 && !r->frames.empty()) f.deliver(Bytes{0x0A, ACK});
    });
    EXPECT_EQ(com.sendBlock(3), "Packet: 3");
    EXPECT_EQ(receiver->frames.size(), 1u);
    EXPECT_EQ(tally.count(), 0);
}
