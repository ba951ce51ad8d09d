// The plan of an update's stages and the time-left estimate on a made-up
// timeline: how the plan follows the work, how a transfer's measured rate
// and the finished stages correct what is left.
#include "update/UpdateEstimate.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using update::StagePlan;
using update::UpdateEstimate;
using update::UpdateStage;

std::vector<UpdateStage> stagesOf(const std::vector<StagePlan>& plan)
{
    std::vector<UpdateStage> stages;
    for (const auto& s : plan) stages.push_back(s.stage);
    return stages;
}

TEST(UpdatePlan, FollowsTheWorkAndTheLine)
{
    update::UpdateWork bare;
    EXPECT_EQ(stagesOf(update::planUpdate(bare)),
              (std::vector<UpdateStage>{UpdateStage::Readout, UpdateStage::Parameters, UpdateStage::FactoryDefaults}));

    update::UpdateWork full;
    full.controller = true;
    full.hexBytes = 57613;
    full.eepBytes = 4513;
    full.settingsRead = 71;
    full.settingsWritten = 128;
    full.fpgaBytes = 300 * 1024;
    full.slotImageBytes = {12288, 2048};
    full.parameterLines = 3;
    const auto plan = update::planUpdate(full);
    EXPECT_EQ(stagesOf(plan), (std::vector<UpdateStage>{UpdateStage::Readout, UpdateStage::SettingsRead,
                                                        UpdateStage::Controller, UpdateStage::SettingsRestore,
                                                        UpdateStage::FpgaImage, UpdateStage::SlotImages,
                                                        UpdateStage::Parameters, UpdateStage::FactoryDefaults}));
    EXPECT_EQ(plan[4].imageBytes, 300u * 1024);
    EXPECT_EQ(plan[5].imageBytes, 12288u + 2048);
    // 2400 blocks of 132 bytes at 57600 baud, each acknowledged after the
    // chip's latency timer: about a minute and a half.
    EXPECT_NEAR(plan[4].seconds, 100, 10);

    // Twice the image, about twice the transfer; a slower line, slower stages.
    auto twice = full;
    twice.fpgaBytes *= 2;
    EXPECT_NEAR(update::planUpdate(twice)[4].seconds - plan[4].seconds, plan[4].seconds - 7, 2);
    update::LineTiming slow;
    slow.secondsPerByte *= 2;
    for (std::size_t i = 0; i < plan.size(); ++i) EXPECT_GE(update::planUpdate(full, slow)[i].seconds, plan[i].seconds);
}

TEST(UpdatePlan, ARestoreOfChangedValuesIsPlannedForAShareAndReplannedAsItsWorkBecomesKnown)
{
    update::UpdateWork work;
    work.controller = true;
    work.settingsRead = 711;
    work.settingsWritten = 711;
    const update::LineTiming line;
    const double allSeconds = update::planUpdate(work, line)[3].seconds;
    work.restoreChanged = true;
    const auto plan = update::planUpdate(work, line);
    ASSERT_EQ(plan[3].stage, UpdateStage::SettingsRestore);
    // Every value read first, a quarter of them written and read back.
    EXPECT_DOUBLE_EQ(plan[3].seconds,
                     update::settingsRestoreSeconds(711, 711 * update::kPlannedChangedShare, true, line));
    EXPECT_LT(plan[3].seconds, 0.6 * allSeconds);
    EXPECT_DOUBLE_EQ(allSeconds, update::settingsRestoreSeconds(711, 711, false, line));
    // Nothing to write still reads every value; all of them costs more than mode all.
    EXPECT_GT(update::settingsRestoreSeconds(711, 0, true, line), update::settingsRestoreSeconds(0, 0, true, line) + 5);
    EXPECT_GT(update::settingsRestoreSeconds(711, 711, true, line), allSeconds);

    // While the restore runs it is planned anew: the time left follows.
    UpdateEstimate e;
    e.start(plan, 0);
    e.enter(UpdateStage::SettingsRestore, 100);
    const double after = e.secondsLeft(100) - plan[3].seconds;
    EXPECT_TRUE(e.replan(UpdateStage::SettingsRestore, 30));
    EXPECT_DOUBLE_EQ(e.secondsLeft(110), 20 + after);
    EXPECT_TRUE(e.replan(UpdateStage::FactoryDefaults, 0));  // one to come
    EXPECT_FALSE(e.replan(UpdateStage::SettingsRead, 1));    // passed
    EXPECT_DOUBLE_EQ(e.secondsLeft(110), 20 + after - plan.back().seconds);
}

// Two image stages, planned at 1 s per 1000 bytes plus 2 s of the board's
// own work, and a last stage of 10 s.
std::vector<StagePlan> imagePlan()
{
    return {{UpdateStage::FpgaImage, 2 + 100, 100000, 0.001},
            {UpdateStage::SlotImages, 2 + 20, 20000, 0.001},
            {UpdateStage::Parameters, 10, 0, 0}};
}

TEST(UpdateEstimateTest, ATransferAtHalfThePlannedRateIsCaughtUpWith)
{
    UpdateEstimate e;
    e.start(imagePlan(), 0);
    EXPECT_EQ(e.stageNumber(), 1);
    EXPECT_EQ(e.stageCount(), 3);
    EXPECT_DOUBLE_EQ(e.secondsLeft(0), 102 + 22 + 10);
    // The erase, then the bytes at 2 s per 1000 bytes.
    e.enter(UpdateStage::FpgaImage, 0);
    e.workDone(0.001, 2);
    e.workDone(0.3, 2 + 60);
    // The rest of the FPGA at the measured rate, the slot images too; the
    // board's own work as planned.
    const double fpgaLeft = 0.7 * (2 + 100 * 2);
    EXPECT_NEAR(e.secondsLeft(62), fpgaLeft + (2 + 40) + 10, 1);

    // A transfer that starts over measures again from its new start.
    e.workDone(0.1, 70);
    e.workDone(0.4, 70 + 30);  // now at the planned rate
    EXPECT_NEAR(e.secondsLeft(100), 0.6 * (2 + 100) + (2 + 20) + 10, 1);

    EXPECT_TRUE(e.enter(UpdateStage::SlotImages, 161));
    EXPECT_EQ(e.stageNumber(), 2);
    EXPECT_NEAR(e.secondsLeft(161), 22 + 10, 0.5);
    EXPECT_FALSE(e.enter(UpdateStage::FpgaImage, 162));  // passed: ignored
    EXPECT_EQ(e.stageNumber(), 2);
}

TEST(UpdateEstimateTest, StagesWithoutImagesAreCorrectedByTheFinishedOnes)
{
    UpdateEstimate e;
    e.start({{UpdateStage::Readout, 10, 0, 0},
             {UpdateStage::Controller, 30, 0, 0},
             {UpdateStage::Parameters, 10, 0, 0},
             {UpdateStage::FactoryDefaults, 4, 0, 0}},
            0);
    // Within a stage its plan counts down, never below nothing.
    EXPECT_DOUBLE_EQ(e.secondsLeft(4), 6 + 30 + 10 + 4);
    EXPECT_DOUBLE_EQ(e.secondsLeft(12), 0 + 30 + 10 + 4);
    // The readout took twice its plan: the stages of the line take twice
    // theirs; avrdude's stage is not the line's and keeps its plan.
    e.enter(UpdateStage::Controller, 20);
    EXPECT_DOUBLE_EQ(e.secondsLeft(20), 30 + 2 * 10 + 2 * 4);
    // A skipped stage took no time and does not change the correction.
    e.enter(UpdateStage::FactoryDefaults, 50);
    EXPECT_EQ(e.stageNumber(), 4);
    EXPECT_DOUBLE_EQ(e.secondsLeft(50), 2 * 4);
    e.stop();
    EXPECT_EQ(e.stageNumber(), 0);
    EXPECT_EQ(e.stageCount(), 0);
    EXPECT_EQ(e.secondsLeft(60), -1);
}

TEST(UpdateEstimateTest, ImagesNotYetMeasuredFollowTheRepliesWaitTheLineShowed)
{
    // Stages of 10 s each, 8 s of them the replies' wait for the latency
    // timer; the FPGA image 100 s, 40 s of them its blocks' replies.
    const std::vector<StagePlan> plan = {{UpdateStage::Readout, 10, 0, 0, 8},
                                         {UpdateStage::SettingsRead, 10, 0, 0, 8},
                                         {UpdateStage::FpgaImage, 100, 64000, 0.001, 40},
                                         {UpdateStage::FactoryDefaults, 4, 0, 0, 0}};
    const struct {
        const char* line;
        double stagesTook;   // each of the two line stages
        double fpgaExpected;
    } cases[] = {
        {"a pseudo-terminal: replies at once", 2, 60},
        {"the planned latency", 10, 100},
        {"replies twice as slow", 18, 140},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        UpdateEstimate e;
        e.start(plan, 0);
        e.enter(UpdateStage::SettingsRead, c.stagesTook);
        e.enter(UpdateStage::FpgaImage, 2 * c.stagesTook);
        const double line = 4 * std::clamp(2 * c.stagesTook / 20, 0.25, 4.0);  // the defaults, as the line ran
        EXPECT_NEAR(e.secondsLeft(2 * c.stagesTook), c.fpgaExpected + line, 0.01);
    }
    // One short readout says too little: the plan stands.
    UpdateEstimate e;
    e.start({{UpdateStage::Readout, 1, 0, 0, 0.5}, plan[2], plan[3]}, 0);
    e.enter(UpdateStage::FpgaImage, 0.1);
    EXPECT_NEAR(e.secondsLeft(0.1), 100 + 4, 0.01);
}

}  // namespace
