// Flash image upload: loading into the transfer buffer, the FPGA date rule,
// the erase/receive wrapping with its six attempts, the slot order and the
// FPGA state check, against the scripted board on the fake line.
#include "StageFixture.h"

#include "platform/Errors.h"

#include <numeric>

namespace stagetest {
namespace {

using board::ErrorKind;

// Test data in which a misplaced block shows. Without the shift term the bytes would repeat every
// 256, so blocks two apart would be equal. With it, seed 1 gives 1 for byte 0 but 0 for byte 256:
// 1793 ^ 1 is 1792, whose low byte is 0.
std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed)
{
    std::vector<std::uint8_t> v(size);
    for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>((i * 7 + seed) ^ (i >> 8));
    return v;
}

TEST(FpgaDate, IsTheTextBetweenFirstUnderscoreAndFirstDotOfTheFileName)
{
    const struct {
        const char* name;
        const char* date;
    } cases[] = {
        {"qv7fpga_20240101.bin", "20240101"},
        {"qv7_fpga_2024.bin", "fpga_2024"},  // only the first "_" counts
        {"20240101.bin", "20240101"},        // no "_": from the first character
        {"fpga_20240101", ""},               // no "."
        {"v1.2_fpga.bin", ""},               // the first "." comes before the start
        {"fpga_.bin", ""},
        {"", ""},
        {"fpga_files.v2/qv7fpga_20240101.bin", "20240101"},  // folders before the file name do not count
        {"fpga_files\\qv7fpga_20240101.bin", "20240101"},
    };
    for (const auto& c : cases) EXPECT_EQ(update::Qv7Updater::fpgaDateOf(c.name), c.date) << c.name;
}

class ImageUpload : public StageTest {
protected:
    // Parameter 9910 is the FPGA state the stage asks for before it writes the slots. "1" is an
    // intact state. Without an answer the stage would report a corrupted FPGA and leave the slots
    // alone, so tests of that path override this value.
    void SetUp() override
    {
        connect();
        board_.params[9910] = "1";
    }
};

TEST_F(ImageUpload, LoadFileLeavesBytesBeyondTheFileAsTheyWere)
{
    auto& buffer = com_->FileBuffer;
    // A known fill makes any byte that loadFile touches visible. The empty file must return 0 and
    // leave the whole fill in place.
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    writeFile("empty.bin", std::vector<std::uint8_t>{});
    EXPECT_EQ(updater_->loadFile(appDir() + "empty.bin"), 0u);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0xAA; }));

    // The second file is shorter and ends 2 bytes into block 1 (130 = 128 + 2), so bytes 130 to
    // 399 must still be those of the first file.
    const auto first = pattern(400, 1), second = pattern(130, 2);
    writeFile("a.bin", first);
    writeFile("b.bin", second);
    EXPECT_EQ(updater_->loadFile(appDir() + "a.bin"), 400u);
    EXPECT_EQ(updater_->loadFile(appDir() + "b.bin"), 130u);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), buffer.begin()));
    EXPECT_TRUE(std::equal(first.begin() + 130, first.end(), buffer.begin() + 130));  // block 1 tail: old file
    // The first byte past the longer file, which neither load may reach.
    EXPECT_EQ(buffer[400], 0xAA);
}

TEST_F(ImageUpload, AFileLongerThanTheBufferIsRefusedBeforeAnythingIsSent)
{
    updater_->settings.scancore_filename[0] = "big.bin";
    // One byte over the limit is the smallest size that must be refused. The full buffer is the
    // largest case of the block test below.
    writeFile("big.bin", pattern(board::kFileBufferSize + 1, 3));
    const auto bufferBefore = com_->FileBuffer;
    EXPECT_THROW(updater_->uploadFile("big.bin", 0), platform::FileError);
    // The prefix covers the DFS, DFE and DFX commands at once: the size is checked before the
    // flash is touched, so a refused file cannot leave an erased slot behind.
    EXPECT_EQ(board_.countStartingWith("DF"), 0);
    EXPECT_TRUE(board_.blocks.empty());
    EXPECT_EQ(com_->FileBuffer, bufferBefore);
    EXPECT_EQ(form_.progressPosition.get(), 0);
    EXPECT_TRUE(std::any_of(console().begin(), console().end(), [](const std::string& l) {
        return l.rfind("##### Error: File ", 0) == 0 && l.find("too large") != std::string::npos;
    }));
}

TEST_F(ImageUpload, EveryBlockOfTheFileArrivesNumberedFromZero)
{
    const struct {
        // Blocks hold 128 bytes and the count is rounded up: 128 bytes fit in one block, 129 need
        // two. An empty file still sends one block.
        std::size_t size;
        int blocks;
    } cases[] = {{0, 1}, {128, 1}, {129, 2}, {board::kFileBufferSize, 3125}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        board_.blocks.clear();
        form_.console.clear();
        const auto bytes = pattern(c.size, static_cast<unsigned>(c.size));
        writeFile("scan.bin", bytes);
        updater_->uploadFile("scan.bin", 3);

        EXPECT_TRUE(consoleHas("Updating file scan.bin"));
        EXPECT_TRUE(consoleHas("Packets sent: " + std::to_string(c.blocks)));
        ASSERT_EQ(board_.blocks.size(), static_cast<std::size_t>(c.blocks));
        std::vector<std::uint8_t> received;
        for (std::size_t k = 0; k < board_.blocks.size(); ++k) {
            // The block number is a single byte and wraps after 255. The largest case has 3125
            // blocks, so its last index 3124 arrives as number 52 (3124 - 12 * 256).
            EXPECT_EQ(board_.blocks[k].number, static_cast<std::uint8_t>(k % 256));
            received.insert(received.end(), board_.blocks[k].data.begin(), board_.blocks[k].data.end());
        }
        // Compares the length of the file only. What fills up the last block is not checked.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), received.begin()));
        // The label shows the index of the last packet and the console line shows the count, so
        // 129 bytes give "Packet: 1" and "Packets sent: 2".
        EXPECT_EQ(form_.txPacket.get(), "Packet: " + std::to_string(c.blocks - 1));
        EXPECT_EQ(form_.progressPosition.get(), 0);
        EXPECT_EQ(tally_.count(), 0);
        EXPECT_TRUE(updater_->proceed());
    }
    EXPECT_TRUE(prompts_.boxes.empty());
}

TEST_F(ImageUpload, RetriesUpToSixAttemptsThenGivesUpWithTheBox)
{
    struct Case {
        int naks;  // refused tries before the first ACK; 5 refused tries fail one attempt
        bool fails;
    };
    // With five refused tries per attempt, 25 NAKs use up five attempts and the sixth succeeds,
    // while 30 use up all six. These are the two sides of the limit.
    for (const Case c : {Case{25, false}, Case{30, true}}) {
        SCOPED_TRACE(c.naks);
        board_.lines.clear();
        board_.blockAnswers.assign(static_cast<std::size_t>(c.naks), board::NAK);
        prompts_.boxes.clear();
        form_.console.clear();
        tally_.clear();
        // Giving up switches the proceed flag off, so each case sets it again and does not depend
        // on the order of the cases.
        updater_->setProceed(true);
        writeFile("scan.bin", pattern(100, 4));
        updater_->uploadFile("scan.bin", 5);

        // Both cases need six attempts, and each one repeats the commands before the transfer, the
        // erase included. A retry never sends into a slot that holds part of the failed attempt.
        EXPECT_EQ(board_.count("DFS=0!"), 6);
        EXPECT_EQ(board_.count("DFE 1=5!"), 6);
        EXPECT_TRUE(consoleHas("##### Error: Xmodem Out of sync at Packet 0 - will retry #5"));
        // The number counts failed attempts, so #5 appears in both cases and #6 only when the
        // sixth attempt fails as well.
        EXPECT_EQ(consoleHas("##### Error: Xmodem Out of sync at Packet 0 - will retry #6"), c.fails);
        if (c.fails) {
            ASSERT_EQ(prompts_.boxes.size(), 1u);
            EXPECT_EQ(prompts_.boxes[0].kind, form::BoxKind::Plain);
            EXPECT_EQ(prompts_.boxes[0].text,
                      "Retry count 5 exceeded. Please check connection\ror run QV7 repair utility if FUBAR.");
            EXPECT_FALSE(updater_->proceed());
            // NAKs record nothing of their own: the give-up alone counts.
            EXPECT_EQ(tally_.count(), 1);
            EXPECT_EQ(tally_.lastKind(), ErrorKind::TxErr);
        } else {
            EXPECT_TRUE(prompts_.boxes.empty());
            EXPECT_TRUE(updater_->proceed());
            EXPECT_EQ(tally_.count(), 0);
        }
    }
}

TEST_F(ImageUpload, AFailedBlockEndsTheAttemptAndTheNextStartsOver)
{
    // Block 1 of three is cancelled once: the attempt stops there, the
    // second attempt sends all three blocks again.
    board_.blockAnswers = {board::ACK, board::CAN};
    // 300 bytes make three blocks (128 + 128 + 44), so the cancelled block 1 lies in the middle
    // and a block is left that the first attempt must not send.
    writeFile("taper.bin", pattern(300, 5));
    updater_->uploadFile("taper.bin", 12);

    EXPECT_TRUE(consoleHas("##### Error: Xmodem Canceled by remote - will retry #1"));
    EXPECT_EQ(board_.count("DFX 1=12!"), 2);
    ASSERT_EQ(board_.blocks.size(), 5u);  // 0, 1 (cancelled), then 0, 1, 2
    // Number 0 here proves a fresh start. Resuming at the cancelled block would give 1.
    EXPECT_EQ(board_.blocks[2].number, 0);
    // Unlike a NAK, a cancel is recorded at once and stays in the tally although the second
    // attempt succeeds. The proceed flag is not affected.
    EXPECT_EQ(tally_.lastKind(), ErrorKind::CancelErr);
    EXPECT_TRUE(updater_->proceed());
}

// The parameters are the version text the form shows for the board, the configured file name, and
// whether an upload is expected.
class FpgaDecision : public ImageUpload,
                     public ::testing::WithParamInterface<std::tuple<const char*, const char*, bool>> {};

TEST_P(FpgaDecision, UploadsOnlyWhenTheDateDiffersFromTheBoards)
{
    const auto [boardVersion, fileName, uploads] = GetParam();
    form_.fpgaVersion.set(boardVersion);
    updater_->settings.fpga_filename = fileName;
    writeFile(fileName, pattern(200, 6));
    updater_->updateFpgaAndFiles();

    EXPECT_TRUE(consoleHas("FPGA configuration date: " + update::Qv7Updater::fpgaDateOf(fileName)));
    EXPECT_EQ(consoleHas("FPGA update skipped, was up to date."), !uploads);
    // The FPGA image has its own commands, DFE 2=0 and DFX 0=0, while slot files use DFE 1=n and
    // DFX 1=n.
    EXPECT_EQ(board_.got("DFE 2=0!"), uploads);
    EXPECT_EQ(board_.got("DFX 0=0!"), uploads);
    // 200 bytes make two blocks. No slot file is configured here, so every block belongs to the
    // FPGA image.
    EXPECT_EQ(board_.blocks.size(), uploads ? 2u : 0u);
    EXPECT_TRUE(board_.got("DFS=1!"));  // the image stage closes in both cases
}

// The texts are compared for being different, not for being newer: "x" against an empty date
// uploads too. A name without a dot gives an empty date, which matches a board version that is
// empty as well.
INSTANTIATE_TEST_SUITE_P(Cases, FpgaDecision,
                         ::testing::Values(std::make_tuple("20240101", "qv7fpga_20240101.bin", false),
                                           std::make_tuple("20231231", "qv7fpga_20240101.bin", true),
                                           std::make_tuple("abc", "fpga_ABC.bin", true),  // letter case counts
                                           std::make_tuple("20240101", "20240101.bin", false),
                                           std::make_tuple("", "fpga_nodot", false),
                                           std::make_tuple("x", "fpga_nodot", true)));

TEST_F(ImageUpload, AnFpgaNameCountsWhenLongerThanThreeCharacters)
{
    const struct {
        const char* name;
        bool configured;
    } cases[] = {{"a.b", false}, {"\xC3\xA9.b", false} /* 3 characters, 4 bytes */, {"\xC3\xA9_1.b", true}};
    // None of these files is written. The date line alone tells whether the name was taken as
    // configured, and it is printed from the name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form_.console.clear();
        updater_->settings.fpga_filename = c.name;
        updater_->updateFpgaAndFiles();
        EXPECT_EQ(std::any_of(console().begin(), console().end(),
                              [](const std::string& l) { return l.rfind("FPGA configuration date: ", 0) == 0; }),
                  c.configured);
    }
}

TEST_F(ImageUpload, OnlyTheConfiguredSlotIsWritten)
{
    updater_->settings.scancore_filename[3] = "scan3.bin";
    writeFile("scan3.bin", pattern(64, 7));
    updater_->updateFpgaAndFiles();

    // A single erase and a single receive show that neither the FPGA nor an empty slot name leads
    // to a command.
    EXPECT_EQ(board_.countStartingWith("DFE"), 1);
    EXPECT_EQ(board_.countStartingWith("DFX"), 1);
    EXPECT_TRUE(board_.got("DFE 1=3!"));
    EXPECT_TRUE(board_.got("DFX 1=3!"));
    EXPECT_TRUE(consoleHas("Updating file scan3.bin"));
}

TEST_F(ImageUpload, SlotsGoInTheirOrderAndAMissingFileStopsTheRest)
{
    // The names are set in another order than the slots have, so the result shows that the slot
    // number decides: scan core 7, FIR 10, first taper 11, DSP 15.
    auto& s = updater_->settings;
    s.fir_coeff_filename = "fir.bin";
    s.taper_filename[0] = "taper1.bin";
    s.dsp_rev_filename = "dsp.bin";
    s.scancore_filename[7] = "scan7.bin";
    for (const char* f : {"fir.bin", "taper1.bin", "dsp.bin", "scan7.bin"}) writeFile(f, pattern(10, 8));
    updater_->uploadSlotFiles();
    std::vector<std::string> order;
    for (const auto& l : board_.lines)
        if (l.rfind("DFX", 0) == 0) order.push_back(l);
    EXPECT_EQ(order, (std::vector<std::string>{"DFX 1=7!", "DFX 1=10!", "DFX 1=11!", "DFX 1=15!"}));

    board_.lines.clear();
    // Slot 1 comes before the four files that do exist, so the missing file must stop the stage
    // before any flash command goes out. The console shows the name in capitals.
    s.scancore_filename[1] = "missing.bin";
    updater_->uploadSlotFiles();
    EXPECT_TRUE(consoleHas("##### Error: Missing file MISSING.BIN"));
    EXPECT_FALSE(updater_->proceed());
    EXPECT_EQ(board_.countStartingWith("DF"), 0);
}

TEST_F(ImageUpload, ASilentOrNegativeFpgaStateLeavesTheSlotsAlone)
{
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent);
        board_.lines.clear();
        tally_.clear();
        form_.console.clear();
        // Two ways to the same verdict: no reply at all, then a reply below 0. The silence has to
        // be lifted for the second case or its "-1" would never be read.
        if (silent) board_.silentParams = {9910};
        else {
            board_.silentParams.clear();
            board_.params[9910] = "-1";
        }
        updater_->settings.scancore_filename[0] = "scan0.bin";
        writeFile("scan0.bin", pattern(10, 9));
        updater_->updateFpgaAndFiles();

        EXPECT_TRUE(consoleHas("##### Error: FPGA corrupted. Try again"));
        EXPECT_TRUE(consoleHas("##### immediately without switching off!"));
        EXPECT_EQ(tally_.lastKind(), ErrorKind::FlashErr);
        EXPECT_EQ(board_.countStartingWith("DFE"), 0);
        // A bad state skips the slots but still closes the image stage, in contrast to a failed
        // FPGA transfer, after which this command is not sent.
        EXPECT_TRUE(board_.got("DFS=1!"));
    }
}

TEST_F(ImageUpload, AnFpgaStateGivenAloneIsRead)
{
    // "0" is what intOfReply reads as 0: an intact FPGA, the slots follow.
    board_.queryReplies[9910] = {"0", "0", "0", "0"};
    updater_->settings.scancore_filename[0] = "scan0.bin";
    writeFile("scan0.bin", pattern(10, 9));
    updater_->updateFpgaAndFiles();
    EXPECT_FALSE(consoleHas("##### Error: FPGA corrupted. Try again"));
    EXPECT_TRUE(board_.got("DFE 1=0!"));
    EXPECT_EQ(tally_.count(), 0);
}

TEST_F(ImageUpload, AFailedFpgaTransferStopsTheImageStage)
{
    // "old" differs from the date "new" in the file name, so the upload is due.
    form_.fpgaVersion.set("old");
    updater_->settings.fpga_filename = "fpga_new.bin";
    updater_->settings.scancore_filename[0] = "scan0.bin";
    writeFile("fpga_new.bin", pattern(10, 10));
    writeFile("scan0.bin", pattern(10, 11));
    // Exactly enough NAKs for the six attempts of the FPGA image. A slot upload after it would be
    // acknowledged, so a missing DFE 1= line comes from the stop and not from further refusals.
    board_.blockAnswers.assign(30, board::NAK);
    updater_->updateFpgaAndFiles();

    EXPECT_FALSE(updater_->proceed());
    EXPECT_EQ(tally_.lastKind(), ErrorKind::TxErr);
    // The state query belongs after a completed transfer. Once the proceed flag is off, neither
    // the query nor the slots nor the closing command may follow.
    EXPECT_FALSE(board_.got("9910?"));
    EXPECT_FALSE(board_.got("DFS=1!"));
    EXPECT_EQ(board_.countStartingWith("DFE 1="), 0);
}

}  // namespace
}  // namespace stagetest
