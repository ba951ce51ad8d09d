// What both windows show from the form model the same way: the close
// question by the stage, the stage text while a box waits, the title, and
// which controls take the focus at a width.
#include "app/common/FormLayout.h"
#include "app/common/WindowRules.h"

#include <gtest/gtest.h>

namespace {

using form::FormModel;

void inStage(FormModel& form, const char* name, bool writes, bool blocks, const char* stake)
{
    form.stageCount.set(8);
    form.stageName.set(name);
    form.stageWritesBoard.set(writes);
    form.stageSendsBlocks.set(blocks);
    form.stageStake.set(stake);
    form.stageNumber.set(5);
}

TEST(WindowRules, TheCloseQuestionNamesTheStageTheBlockCountedFromOneAndTheStake)
{
    FormModel form;
    EXPECT_EQ(window::closeQuestion(form), window::kCloseQuestion);  // no update: a connect, a restore
    const auto outside = window::stopQuestion(form);
    EXPECT_EQ(outside.stopButton, "Stop it");
    EXPECT_EQ(outside.keepButton, "Keep it running");

    // 2400 blocks: the bar runs from block 0 to 2399; position k means
    // block k was sent, the (k+1)-th.
    inStage(form, "FPGA image", true, true, "the FPGA image must be written again.");
    form.progressMax.set(2399);
    const struct {
        int position;
        const char* where;
    } blocks[] = {{811, "(FPGA image, block 812 of 2400)"},
                  {2399, "(FPGA image, block 2400 of 2400)"},
                  {2400, "(FPGA image, block 2400 of 2400)"},  // the count of acknowledged blocks at the end
                  {0, "(FPGA image)"}};                        // erasing: no block yet
    for (const auto& b : blocks) {
        form.progressPosition.set(b.position);
        EXPECT_EQ(window::closeQuestion(form),
                  std::string("QV7 is being written ") + b.where +
                      ". If you stop now the FPGA image must be written again.\nStop the update? The window then "
                      "shows how it ended.");
    }
    const auto during = window::stopQuestion(form);
    EXPECT_EQ(during.text, window::closeQuestion(form));
    EXPECT_EQ(during.stopButton, "Stop the update");
    EXPECT_EQ(during.keepButton, "Keep updating");

    inStage(form, "Saving settings", false, false, "nothing on QV7 has been changed yet.");
    form.progressPosition.set(40);  // a bar that counts no blocks is not named
    EXPECT_EQ(window::closeQuestion(form),
              "QV7 is being read (Saving settings). If you stop now nothing on QV7 has been changed yet.\n"
              "Stop the update? The window then shows how it ended.");
}

TEST(WindowRules, TheNoticeShowsWheneverTheBoardIsWrittenInReadableColours)
{
    FormModel form;
    EXPECT_FALSE(window::showsNotice(form));
    form.boardWriting.set(true);  // a name stored, a restore outside an update
    EXPECT_TRUE(window::showsNotice(form));
    form.boardWriting.set(false);
    inStage(form, "Saving settings", false, false, "");
    EXPECT_FALSE(window::showsNotice(form));  // reading only
    inStage(form, "Controller firmware", true, false, "");
    EXPECT_TRUE(window::showsNotice(form));   // also between the writes of a writing stage
    form.stageNumber.set(0);
    EXPECT_FALSE(window::showsNotice(form));

    using window::layout::contrastRatio;
    EXPECT_NEAR(contrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio({255, 0, 0}, {240, 240, 240}), 3.6, 0.1);  // red on the window's grey
    EXPECT_GE(contrastRatio(window::layout::kNoticeTextColor, window::layout::kNoticeBackground), 4.5);
}

TEST(WindowRules, TheShareDoneShowsBesideTheBarAndInTheTitleWhileAnUpdateRuns)
{
    FormModel form;
    form.releaseFolder.set("/home/organist/qv7-release/");
    form.overallPermille.set(0);
    EXPECT_EQ(window::overallPercentText(form), "");
    inStage(form, "FPGA image", true, true, "");
    const struct {
        int permille;
        const char* percent;
    } shares[] = {{0, "0%"}, {425, "42%"}, {999, "99%"}, {1000, "100%"}};
    for (const auto& share : shares) {
        form.overallPermille.set(share.permille);
        EXPECT_EQ(window::overallPercentText(form), share.percent);
        EXPECT_EQ(window::windowTitle(form), std::string(share.percent) + " - QV7 Flash 4.2 - /home/organist/qv7-release");
    }
    form.stageNumber.set(0);
    EXPECT_EQ(window::windowTitle(form), "QV7 Flash 4.2 - /home/organist/qv7-release");
}

TEST(WindowRules, TheStageTextWaitsForTheUserInsteadOfCountingTime)
{
    FormModel form;
    EXPECT_EQ(window::stageText(form), "");
    inStage(form, "Controller firmware", true, false, "");
    form.secondsLeft.set(95);
    EXPECT_EQ(window::stageText(form), "Stage 5 of 8: Controller firmware, 1:35 left");
    form.waitingForUser.set(true);
    EXPECT_EQ(window::stageText(form), "Stage 5 of 8: Controller firmware, waiting for you");
}

TEST(WindowRules, TheTitleNamesTheReleaseFolder)
{
    FormModel form;
    EXPECT_EQ(window::windowTitle(form), "QV7 Flash 4.2");
    form.releaseFolder.set("/home/organist/qv7-release/");
    EXPECT_EQ(window::windowTitle(form), "QV7 Flash 4.2 - /home/organist/qv7-release");
    form.releaseFolder.set("C:\\QV7Flash\\");
    EXPECT_EQ(window::windowTitle(form), "QV7 Flash 4.2 - C:\\QV7Flash");
}

TEST(WindowRules, TheRightPartTakesTheFocusOnlyWhollyInView)
{
    using window::layout::kClientMaxWidth;
    using window::layout::kClientWidth;
    for (const char* name : {"OpenConfigBtn", "SaveConfigBtn", "RestorePresetsCB", "RestoreMidiCB", "RestoreOrganCB",
                             "Memo2"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(window::takesFocusAt(name, kClientWidth));
        EXPECT_TRUE(window::takesFocusAt(name, kClientMaxWidth));
    }
    // Half in view is out of view.
    const auto button = window::layout::mainWindow("SaveConfigBtn").rect;
    EXPECT_FALSE(window::takesFocusAt("SaveConfigBtn", button.x + button.width / 2));
    EXPECT_TRUE(window::takesFocusAt("SaveConfigBtn", button.x + button.width));
    for (const char* name : {"ConnectBtn", "EditUserName", "Memo1", "EditTxPacket"})
        EXPECT_TRUE(window::takesFocusAt(name, kClientWidth)) << name;
}

}  // namespace
