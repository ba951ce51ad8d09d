// The firmware's block receiver: flash image transfers into the FPGA area
// and the image slots.
#include "SimHost.h"

#include "sim/DemoRelease.h"
#include "sim/Images.h"

namespace {

using simtest::ACK;
using simtest::Bytes;
using simtest::CAN;
using simtest::EOT;
using simtest::NAK;
using simtest::SimHost;
using Kind = sim::TranscriptEntry::Kind;

// Sends flash images to the simulated board over its serial line and compares the answer bytes and
// report lines, the stored image and the board's transcript. A transfer has a fixed order: DFS=0
// opens the flash session, DFE erases, DFX makes the receiver ready, then 128-byte blocks follow
// with one answer byte each, and EOT ends it. Afterwards the board is back on its line protocol,
// which many tests confirm with 253?. This helper keeps only the block entries of the transcript,
// in order, so tests can index them by attempt.
std::vector<sim::TranscriptEntry> blocks(SimHost& host)
{
    std::vector<sim::TranscriptEntry> out;
    for (auto& e : host.board().transcript())
        if (e.kind == Kind::Block) out.push_back(e);
    return out;
}

// Rounds the size up to whole blocks and fills with zeros, as the stored image is. 300 bytes give
// (300 + 127) / 128 = 3 blocks, so 384 bytes; a multiple of 128 stays as it is.
Bytes padded(Bytes image)
{
    image.resize((image.size() + 127) / 128 * 128, 0);
    return image;
}

// Leaves slot 3 erased and the receiver waiting for block 0, so a test can send frames at once.
struct Receiving : ::testing::Test {
    void SetUp() override
    {
        host.open();
        // The session must come first, because without it the board answers DFE and DFX with
        // [busy].
        ASSERT_EQ(host.command("DFS=0!"), host.acked("DFS=0"));
        ASSERT_EQ(host.command("DFE 1=3!", 2000), "DFE 1=3 [erased]");
        ASSERT_EQ(host.command("DFX 1=3!"), "DFX 1=3 [ready]");
        // Drops what the setup left in the transcript, so entry 0 is the test's own first block.
        host.board().clearTranscript();
    }
    Bytes image = sim::pseudoRandomBytes(300, 7);  // three blocks
    SimHost host{"no-pacing"};
};

TEST_F(Receiving, StoresGoodBlocksAndReportsThemAfterEot)
{
    for (int k = 0; k < 3; ++k) EXPECT_EQ(host.sendBlock(image, k), ACK);
    host.write({EOT});
    EXPECT_EQ(host.readByte(), ACK);
    EXPECT_EQ(host.readLine(2000), "DFX [3 blocks]");
    const sim::BoardState s = host.board().state();
    // The size counts whole blocks, 3 * 128, and not the 300 bytes of the image.
    EXPECT_EQ(s.slots[3].size, 384u);
    EXPECT_EQ(s.slots[3].checksum, sim::crc32(padded(image)));
    const auto t = host.board().transcript();
    // Three blocks and the end of the transfer make four entries. Blocks are numbered from 0, so
    // the last one is 2, while the closing entry carries the count, 3.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[2].verdict, "ACK");
    EXPECT_EQ(t[2].block, 2);
    EXPECT_EQ(t[2].text, "slot 3");
    EXPECT_EQ(t[3].kind, Kind::EndOfTransfer);
    EXPECT_EQ(t[3].block, 3);
    // back on the line protocol
    EXPECT_EQ(host.command("253?"), "253=1 [ready]");
}

TEST(BlockReceiver, LinesAfterTheEotFollowTheEotLinesKnob)
{
    struct Case {
        const char* knobs;
        std::vector<std::string> lines;  // within 2 s of the EOT's ACK, then nothing
    };
    const Case cases[] = {
        {"no-pacing,eot-lines=0", {}},
        {"no-pacing", {"DFX [3 blocks]"}},
        {"no-pacing,eot-lines=2", {"DFX [3 blocks]", "DFX [end]"}},
    };
    for (const Case& c : cases) {
        SimHost host(c.knobs);
        host.open();
        // The upload returns the first line after the EOT, or -9999 when none arrives in time.
        // That is why the loop below starts at the second expected line.
        EXPECT_EQ(host.upload(3, sim::pseudoRandomBytes(300, 7)), c.lines.empty() ? "-9999" : c.lines[0]) << c.knobs;
        for (std::size_t i = 1; i < c.lines.size(); ++i) EXPECT_EQ(host.readLine(2000), c.lines[i]) << c.knobs;
        // Half a second of silence shows that no further line follows.
        EXPECT_EQ(host.readLine(500), "-9999") << c.knobs;
        EXPECT_EQ(host.command("253?"), "253=1 [ready]") << c.knobs;
    }
}

TEST_F(Receiving, RejectsDamagedAndMisnumberedFrames)
{
    // A frame has 132 bytes: SOH, the block number, its complement, 128 data bytes and the
    // checksum. So f[131] is the checksum and f[50] is data, while f[1] = 1 with f[2] = 254 forms
    // a valid header for the wrong block, since 255 - 1 = 254.
    struct Case {
        const char* what;
        std::function<Bytes(Bytes)> damage;  // of a good frame for block 0
        int answer;
        const char* verdict;
    };
    const Case cases[] = {
        {"checksum", [](Bytes f) { f[131] ^= 1; return f; }, NAK, "NAK checksum"},
        {"data bit", [](Bytes f) { f[50] ^= 0x10; return f; }, NAK, "NAK checksum"},
        {"complement", [](Bytes f) { f[2] ^= 1; return f; }, NAK, "NAK header"},
        {"number", [](Bytes f) { f[1] = 1; f[2] = 254; return f; }, NAK, "NAK number"},
        {"cut short", [](Bytes f) { f.pop_back(); return f; }, NAK, "NAK timeout"},
        {"no SOH", [](Bytes f) { f.erase(f.begin()); return f; }, NAK, "NAK noise"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that exactly one block entry can be expected below.
        host.board().clearTranscript();
        Bytes data(image.begin(), image.begin() + 128);
        // Discards leftover input, so the byte read next is the answer to this frame.
        host.purge();
        host.write(c.damage(SimHost::frame(0, data)));
        EXPECT_EQ(host.readByte(), c.answer) << c.what;
        const auto b = blocks(host);
        ASSERT_EQ(b.size(), 1u) << c.what;
        // The answer byte is NAK in all cases; only the verdict tells which check turned the frame
        // down.
        EXPECT_EQ(b[0].verdict, c.verdict) << c.what;
    }
    EXPECT_EQ(host.board().state().slots[3].size, 0u) << "nothing rejected is stored";
    EXPECT_EQ(host.sendBlock(image, 0), ACK) << "the receiver still expects block 0";
}

TEST_F(Receiving, RepeatedBlockIsAcknowledgedButStoredOnce)
{
    EXPECT_EQ(host.sendBlock(image, 0), ACK);
    EXPECT_EQ(host.sendBlock(image, 0), ACK);
    EXPECT_EQ(host.sendBlock(image, 1), ACK);
    // Entry 1 is the second sending of block 0. A sender that missed the ACK repeats the block, so
    // the receiver must acknowledge it without storing it again, and the final count is 2 although
    // three frames were sent.
    EXPECT_EQ(blocks(host)[1].verdict, "ACK duplicate");
    host.write({EOT});
    EXPECT_EQ(host.readByte(), ACK);
    EXPECT_EQ(host.readLine(), "DFX [2 blocks]");
}

TEST_F(Receiving, GivesUpATransferWithoutFrames)
{
    // No frame is sent at all; the receiver has to end the transfer by itself within the 11
    // seconds allowed here.
    EXPECT_EQ(host.readLine(11000), "DFX [timeout]");
    EXPECT_EQ(host.command("253?"), "253=1 [ready]");
}

TEST(BlockReceiver, FlashCommandsNeedTheFlashSession)
{
    SimHost host("no-pacing");
    host.open();
    EXPECT_EQ(host.command("DFE 1=3!"), "DFE 1=3 [busy]");
    EXPECT_EQ(host.command("DFX 0=0!"), "DFX 0=0 [busy]");
    EXPECT_EQ(host.command("DFS=0!"), host.acked("DFS=0"));
    // With the session open, arguments the board does not accept get [error] instead of [busy],
    // and that reply keeps the exclamation mark of the command.
    EXPECT_EQ(host.command("DFE 1=16!"), "DFE 1=16! [error]");
    EXPECT_EQ(host.command("DFE 3=0!"), "DFE 3=0! [error]");
}

TEST(BlockReceiver, EraseTakesItsTimeAndHoldsBackCommands)
{
    SimHost host("no-pacing");
    host.open();
    host.command("DFS=0!");
    // Drops the reply to DFS=0, so the first line read below belongs to the erase.
    host.purge();
    // Both commands go out together, so the query arrives while the erase is still running.
    host.writeText("DFE 2=0!\r253?\r");
    const auto start = host.clock.now();
    EXPECT_EQ(host.readLine(8000), "DFE 2=0 [erased]");
    EXPECT_GE((host.clock.now() - start).count(), 3000);
    EXPECT_EQ(host.readLine(100), "253=1 [ready]") << "the query waited in the UART buffer";
}

TEST(BlockReceiver, FpgaImageIsCheckedAndLoadedAtDfs1)
{
    SimHost host("no-pacing");
    host.open();
    const Bytes fpga = sim::DemoRelease::fpgaImage();
    // The slot number -1 sends the image to the FPGA area. 2400 blocks of 128 bytes are 300 KiB.
    EXPECT_EQ(host.upload(-1, fpga), "DFX [2400 blocks]");
    // 9910 reports on the stored image: 0 when it is intact, a negative number when it is damaged.
    EXPECT_EQ(host.command("9910?"), "9910=0");
    EXPECT_EQ(host.command("3?"), "3=1 [#2025-03-14]") << "the FPGA still runs the old image";
    EXPECT_EQ(host.command("DFS=1!"), host.acked("DFS=1"));
    EXPECT_EQ(host.command("3?"), "3=1 [#2026-11-30]");
    EXPECT_EQ(host.board().state().fpgaChecksum, sim::crc32(fpga));

    // an upload that stops half-way leaves a damaged image
    const Bytes half(fpga.begin(), fpga.begin() + 150 * 1024);
    // 150 * 1024 bytes make 1200 blocks. The transfer itself ends normally, so only the check of
    // the image shows that half of it is missing.
    EXPECT_EQ(host.upload(-1, half), "DFX [1200 blocks]");
    EXPECT_EQ(host.command("9910?"), "9910=-2");
    host.command("DFS=1!");
    EXPECT_EQ(host.command("3?"), "3=0 [#]");
}

TEST(BlockReceiver, ProgrammingWithoutEraseCorruptsTheImage)
{
    SimHost host("no-pacing");
    host.open();
    const Bytes fpga = sim::makeFpgaImage("2030-01-01", 2000, 3);
    host.command("DFS=0!");
    EXPECT_EQ(host.command("DFX 0=0!"), "DFX 0=0 [ready]");  // over the old image, not erased
    for (int k = 0; k < 16; ++k) host.sendBlock(fpga, k);
    host.write({EOT});
    host.readByte();
    // Skips the five characters of "9910=" and reads the number after them. Flash that was not
    // erased can only have bits cleared, so old and new data mix and the check must come out
    // negative.
    EXPECT_LT(std::stoi(host.command("9910?").substr(5)), 0);
}

TEST(BlockReceiver, FaultKnobsOnBlocks)
{
    const Bytes image = sim::pseudoRandomBytes(400, 1);
    {
        // The first two sendings are refused whatever they contain, and the third is taken.
        SimHost host("no-pacing,nak=2");
        host.open();
        host.command("DFS=0!");
        host.command("DFX 1=5!");
        EXPECT_EQ(host.sendBlock(image, 0), NAK);
        EXPECT_EQ(host.sendBlock(image, 0), NAK);
        EXPECT_EQ(host.sendBlock(image, 0), ACK);
    }
    {
        // The block is stored, but its answer arrives as a question mark. The sender has to repeat
        // it, which the transcript shows as a duplicate.
        SimHost host("no-pacing,ack-garbage=1");
        host.open();
        host.command("DFS=0!");
        host.command("DFX 1=5!");
        EXPECT_EQ(host.sendBlock(image, 0), '?');
        EXPECT_EQ(host.sendBlock(image, 0), ACK);
        EXPECT_EQ(host.sendBlock(image, 1), ACK);
        EXPECT_EQ(blocks(host)[1].verdict, "ACK duplicate");
    }
    {
        // The cancel strikes once, at block 1, and ends the transfer, so the retry needs a new DFX
        // and starts again at block 0.
        SimHost host("no-pacing,can=1");
        host.open();
        host.command("DFS=0!");
        host.command("DFX 1=5!");
        EXPECT_EQ(host.sendBlock(image, 0), ACK);
        EXPECT_EQ(host.sendBlock(image, 1), CAN);
        EXPECT_EQ(host.command("253?"), "253=1 [ready]") << "the transfer is over";
        host.command("DFX 1=5!");  // the second time block 1 goes through
        EXPECT_EQ(host.sendBlock(image, 0), ACK);
        EXPECT_EQ(host.sendBlock(image, 1), ACK);
    }
    {
        // In this form the cancel at block 0 comes back on every try, unlike the single cancel
        // above.
        SimHost host("no-pacing,can=0:0");
        host.open();
        host.command("DFS=0!");
        for (int i = 0; i < 3; ++i) {
            host.command("DFX 1=5!");
            EXPECT_EQ(host.sendBlock(image, 0), CAN) << "try " << i;
        }
    }
}

TEST(BlockReceiver, LineNoiseNeverStoresABadBlock)
{
    for (const char* knobs : {"bit-errors=0.003", "drop=0.003"}) {
        SimHost host("no-pacing");
        host.open();
        // The size is a whole number of blocks, so the slot's checksum can be compared with the
        // image without padding.
        const Bytes image = sim::pseudoRandomBytes(40 * 128, 11);
        host.command("DFS=0!");
        ASSERT_EQ(host.command("DFX 1=6!"), "DFX 1=6 [ready]");
        // The noise starts only now, so it cannot spoil the commands that open the transfer.
        host.board().setKnobs(knobs);
        int rejected = 0;
        for (int k = 0; k < 40; ++k) {
            int answer = 0;
            // Any answer but ACK, including none at all, leads to another sending of the same
            // block, ten at most.
            for (int tries = 0; tries < 10 && answer != ACK; ++tries) {
                answer = host.sendBlock(image, k);
                if (answer != ACK) ++rejected;
            }
            ASSERT_EQ(answer, ACK) << knobs << " block " << k;
        }
        EXPECT_GT(rejected, 0) << knobs << ": the noise hit no block";
        EXPECT_EQ(host.board().state().slots[6].checksum, sim::crc32(image)) << knobs;
    }
}

TEST(BlockReceiver, UnplugAtABlock)
{
    SimHost host("no-pacing,unplug-at-block=2", true);
    host.open();
    const Bytes image = sim::pseudoRandomBytes(600, 2);
    host.command("DFS=0!");
    host.command("DFX 0=0!");
    EXPECT_EQ(host.sendBlock(image, 0), ACK);
    EXPECT_EQ(host.sendBlock(image, 1), ACK);
    // The count starts at 9 so that the 0 expected later must have been written by the call.
    std::uint32_t written = 0, rx = 0, count = 9;
    const Bytes f = SimHost::frame(2, Bytes(image.begin() + 256, image.begin() + 384));
    // This write still succeeds although the board vanishes at block 2; the loss shows only in the
    // calls that follow.
    EXPECT_EQ(host.provider->FT_Write(host.handle, f.data(), 132, &written), usb::FT_OK);
    EXPECT_EQ(host.provider->FT_GetQueueStatus(host.handle, &rx), usb::FT_IO_ERROR);
    EXPECT_EQ(host.provider->FT_Write(host.handle, f.data(), 132, &written), usb::FT_IO_ERROR);
    EXPECT_EQ(host.provider->FT_CreateDeviceInfoList(&count), usb::FT_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(host.provider->probePort(0), ENOENT);
    EXPECT_EQ(blocks(host).back().verdict, "unplugged");

    // The old handle stays dead after the board returns, so the host closes it and opens the port
    // anew. The port then probes as busy because the host itself holds it.
    host.board().replug();
    host.close();
    host.open();
    EXPECT_EQ(host.provider->probePort(0), EBUSY);
    EXPECT_EQ(host.readLine(11000), "DFX [timeout]") << "the board gave the transfer up on its own";
    EXPECT_EQ(host.command("253?"), "253=1 [ready]");
}

}  // namespace
