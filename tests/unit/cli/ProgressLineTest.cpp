// The progress line's text through the stages of an update, fed the way the
// form model and the console feed it, on a clock the test moves.
#include "cli/ProgressLine.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using cli::ProgressLine;

// Each test gets a fresh line and a clock standing at zero. Time passes only where a test adds to
// now_, so elapsed times, rates and time left come out exact.
class ProgressLineTest : public ::testing::Test {
protected:
    void line(const std::string& text) { p_.consoleLine(text, now_); }
    void bar(int position, int maximum) { p_.progress(position, maximum, now_); }
    std::string text() const { return p_.text(now_); }

    ProgressLine p_;
    ProgressLine::TimePoint now_{};
};

TEST_F(ProgressLineTest, ABlockTransferShowsFileBlocksRateAndTimeLeft)
{
    line("Updating file qv7fpga.bin");
    now_ += 3s;
    EXPECT_EQ(text(), "qv7fpga.bin  erasing  0:03");

    // The bar counts from 0 and its maximum is the last position, so 0 of 2399 reads as block 1 of
    // 2400. There is no rate yet, as nothing has been sent since the transfer began.
    bar(0, 2399);  // block 0 of 2400 sent
    EXPECT_EQ(text(), "qv7fpga.bin  block 1/2400");
    now_ += 2s;
    bar(100, 2399);  // 100 blocks (12.8 kB) in 2 s
    // 12.8 kB in 2 s is 6.4 kB/s, or 50 blocks a second; the roughly 2300 blocks left then need 46
    // s.
    EXPECT_EQ(text(), "qv7fpga.bin  block 101/2400  6.4 kB/s  0:46 left");

    // A failed attempt and its retry: the rate is measured afresh.
    line("##### Error: Xmodem N - will retry #1");
    // After an error line, "Packets sent" does not end the stage. The erasing time still counts
    // from the "Updating file" line: 3 s + 2 s = 0:05.
    line("Packets sent: 2400");
    EXPECT_EQ(text(), "qv7fpga.bin  erasing  0:05");
    bar(0, 2399);
    now_ += 1s;
    bar(50, 2399);
    // 50 blocks in the 1 s since the retry's first block. Measured from the first attempt it would
    // be 3 s and only 2.1 kB/s.
    EXPECT_EQ(text(), "qv7fpga.bin  block 51/2400  6.4 kB/s  0:47 left");

    // Without an error before it, the same line ends the stage.
    line("Packets sent: 2400");
    bar(0, 2399);  // the bar set back to 0 at the end starts nothing
    EXPECT_EQ(text(), "");
    line("Updating file qv7_taper1.bin");
    EXPECT_EQ(text(), "qv7_taper1.bin  erasing  0:00");
}

TEST_F(ProgressLineTest, SettingsCountValuesOfTheirGroup)
{
    // The totals belong to the group, not to the bar. Reading organ data starts at position 29, so
    // 29 to 99 are 71 values, while restoring it counts to 127 although the bar's maximum is 84.
    // Restoring presets shows 512 for a maximum of 512, not 513.
    const struct {
        const char* line;
        int position, maximum;
        const char* expected;
    } cases[] = {
        {"Read organ data...", 29, 99, "Read organ data  value 1/71"},
        {"Read organ data...", 99, 99, "Read organ data  value 71/71"},
        {"Read preset data...", 199, 511, "Read preset data  value 200/512"},
        {"Read MIDI CC data...", 127, 127, "Read MIDI CC data  value 128/128"},
        {"Restore organ data...", 127, 84, "Restore organ data  value 127/127"},
        {"Restore preset data...", 0, 512, "Restore preset data  value 1/512"},
        {"Restore MIDI CC data...", 64, 127, "Restore MIDI CC data  value 65/128"},
    };
    // All cases run on one progress line, so each new group must replace the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        line(c.line);
        bar(c.position, c.maximum);
        EXPECT_EQ(text(), c.expected);
    }
    line("Controller firmware update skipped, was up to date.");
    EXPECT_EQ(text(), "");
}

TEST_F(ProgressLineTest, AvrdudeShowsItsProgressBarThenTheBootWaitRuns)
{
    line("Update takes approx. 2 minutes.");
    now_ += 4s;
    EXPECT_EQ(text(), "avrdude  0:04");
    line("avrdude: writing 20480 bytes flash ...");  // its own lines do not end the stage
    // avrdude's full bar is 50 characters wide, so 13 marks are 26%.
    p_.programOutput("Writing | #############");
    EXPECT_EQ(text(), "avrdude  Writing 26%  0:04");
    p_.programOutput("");
    line("");
    line("Waiting for QV7 firmware boot...");
    now_ += 2s;
    // The wait counts from its own line, not from the start of avrdude 6 s earlier, and a blank
    // line does not end it.
    EXPECT_EQ(text(), "Waiting for QV7 firmware boot  0:02");
    line("");
    EXPECT_EQ(text(), "Waiting for QV7 firmware boot  0:02");
    line("Connection to QV7 established.");
    EXPECT_EQ(text(), "");

    line("Update takes approx. 2 minutes.");
    // Unlike in a block transfer, this error ends the stage at once.
    line("##### Error: AVRdude log not created");
    EXPECT_EQ(text(), "");
}

TEST_F(ProgressLineTest, TheOverallStageLeadsTheLine)
{
    p_.overall(3, 7, "FPGA image", 125);
    EXPECT_EQ(text(), "stage 3 of 7: FPGA image, 2:05 left");
    line("Updating file qv7fpga.bin");
    EXPECT_EQ(text(), "stage 3 of 7: FPGA image, 2:05 left | qv7fpga.bin  erasing  0:00");
    // An empty name and negative seconds drop their parts of the text; a stage count of 0 below
    // drops the whole lead with its separator.
    p_.overall(3, 7, "", -1);
    EXPECT_EQ(text(), "stage 3 of 7 | qv7fpga.bin  erasing  0:00");
    p_.overall(0, 0, "", -1);
    EXPECT_EQ(text(), "qv7fpga.bin  erasing  0:00");
}

TEST(ProgressLineClock, MinutesAndHours)
{
    // Negative times show as zero, and seconds are rounded before they are split, so 59.6 becomes
    // 1:00 and not 0:60. Hours appear from 3600 s on, with the minutes then padded to two digits.
    EXPECT_EQ(ProgressLine::clock(-3), "0:00");
    EXPECT_EQ(ProgressLine::clock(59.6), "1:00");
    EXPECT_EQ(ProgressLine::clock(3599), "59:59");
    EXPECT_EQ(ProgressLine::clock(3600 + 62), "1:01:02");
}

}  // namespace
