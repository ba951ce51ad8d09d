// The status bar's overall progress text.
#include "app/common/ProgressText.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressTextTest, ShowsStageNameAndTimeLeft)
{
    struct Case {
        int number, count;
        const char* name;
        int seconds;
        const char* text;
    };
    // Minutes are not carried into hours: 95 s is 1:35 and 3605 s is 60 * 60 + 5, so 60:05. Zero
    // seconds still show as 0:00, -1 drops the time part, and a count of 0 gives an empty text.
    for (const Case& c : {Case{5, 8, "FPGA image", 95, "Stage 5 of 8: FPGA image, 1:35 left"},
                          Case{1, 3, "Board readout", 3605, "Stage 1 of 3: Board readout, 60:05 left"},
                          Case{3, 3, "Parameters", 0, "Stage 3 of 3: Parameters, 0:00 left"},
                          Case{2, 3, "Slot images", -1, "Stage 2 of 3: Slot images"},
                          Case{0, 0, "", -1, ""}}) {
        EXPECT_EQ(window::overallProgressText(c.number, c.count, c.name, c.seconds), c.text);
    }
}

}  // namespace
