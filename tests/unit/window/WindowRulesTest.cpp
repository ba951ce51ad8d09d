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

TEST(WindowRules, TheCloseQuestionNamesTheStageTheBlockAndTheStake)
{
    FormModel form;
    EXPECT_EQ(window::closeQuestion(form), window::kCloseQuestion);  // no update: a connect, a restore

    inStage(form, "FPGA image", true, true, "the FPGA image must be written again.");
    form.progressMax.set(2400);
    form.progressPosition.set(812);
    EXPECT_EQ(window::closeQuestion(form),
              "QV7 is being written (FPGA image, block 812 of 2400). If you stop now the FPGA image must be written "
              "again.\nStop the update and close?");
    form.progressPosition.set(0);  // erasing: no block yet
    EXPECT_EQ(window::closeQuestion(form).rfind("QV7 is being written (FPGA image). ", 0), 0u);

    inStage(form, "Saving settings", false, false, "nothing on QV7 has been changed yet.");
    form.progressPosition.set(40);  // a bar that counts no blocks is not named
    EXPECT_EQ(window::closeQuestion(form),
              "QV7 is being read (Saving settings). If you stop now nothing on QV7 has been changed yet.\n"
              "Stop the update and close?");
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
