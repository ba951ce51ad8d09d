// The whole update's stage and time left, as the form model shows them
// during an update on the virtual board: the stages in order, and an
// estimate that tracks the real time left (the simulated clock's).
#include "BoardChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace scenario {
namespace {

struct Sample {
    double at;  // seconds on the clock
    int stage;
    int secondsLeft;
};

struct Recording {
    std::vector<Sample> samples;
    std::vector<std::string> stageNames;  // as entered
    std::vector<int> stageCounts;
    double start = 0, end = 0;
};

Recording recordUpdate(UpdateBench& b)
{
    Recording run;
    auto seconds = [&] { return static_cast<double>(b.clock.now().count()) / 1000.0; };
    b.form.stageNumber.onChange([&](int stage) {
        if (stage == 0) return;
        run.stageNames.push_back(b.form.stageName.get());
        run.stageCounts.push_back(b.form.stageCount.get());
    });
    b.form.secondsLeft.onChange([&](int left) {
        if (b.form.stageNumber.get() > 0) run.samples.push_back({seconds(), b.form.stageNumber.get(), left});
    });
    run.start = seconds();
    b.update();
    run.end = seconds();
    return run;
}

// The samples taken once `share` of the update's time had passed and
// before its last tenth (whole seconds dominate there): how many, and how
// many of them were off the real time left by more than a quarter of it
// (plus the second the estimate is rounded to).
struct Accuracy {
    int samples = 0;
    int off = 0;
    double worst = 0;  // seconds
};

Accuracy accuracy(const Recording& run, double share)
{
    Accuracy a;
    const double total = run.end - run.start;
    for (const Sample& s : run.samples) {
        const double real = run.end - s.at;
        if (s.at - run.start < share * total || real < 0.1 * total) continue;
        ++a.samples;
        const double error = std::fabs(s.secondsLeft - real);
        a.worst = std::max(a.worst, error);
        if (error > 0.25 * real + 1) ++a.off;
    }
    return a;
}

TEST(OverallProgress, AnUpdateGoesThroughItsStagesAndEndsWithoutOne)
{
    // The used board differs from the release in every setting, so all of
    // them are written back; a board that holds the release's values has
    // none to write, and the estimate must not promise that time.
    for (const bool releaseValues : {false, true}) {
        SCOPED_TRACE(releaseValues ? "settings equal to the release's" : "every setting differs");
        UpdateBench b;
        b.startUp();
        if (releaseValues) holdReleaseValuesExcept(b, {});
        const Recording run = recordUpdate(b);
        ASSERT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished);
        EXPECT_EQ(run.stageNames, (std::vector<std::string>{"Board readout", "Saving settings", "Controller firmware",
                                                            "Restoring settings", "FPGA image", "Slot images",
                                                            "Parameters", "Factory defaults"}));
        EXPECT_EQ(run.stageCounts, std::vector<int>(8, 8));
        // Afterwards: no stage, no estimate.
        EXPECT_EQ(b.form.stageNumber.get(), 0);
        EXPECT_EQ(b.form.stageCount.get(), 0);
        EXPECT_EQ(b.form.stageName.get(), "");
        EXPECT_EQ(b.form.secondsLeft.get(), -1);

        // The plan alone (file sizes, line speed) is near the real duration.
        ASSERT_FALSE(run.samples.empty());
        const double total = run.end - run.start;
        EXPECT_NEAR(run.samples.front().secondsLeft, total, 0.3 * total);
        // Corrected as it goes: from a tenth of the way on, within a quarter.
        const Accuracy a = accuracy(run, 0.1);
        EXPECT_GT(a.samples, 50);
        EXPECT_EQ(a.off, 0) << "worst " << a.worst << " s";
        // Never negative, and it falls overall.
        for (const Sample& s : run.samples) EXPECT_GE(s.secondsLeft, 0);
        EXPECT_LT(run.samples.back().secondsLeft, run.samples.front().secondsLeft / 10);
    }
}

// What the window shows is smoothed: the overall bar never falls, and
// within a stage the time left rises by update::kSecondsLeftTolerance at
// most above the lowest value the stage showed, also when garbled blocks
// are sent again and the rate changes under way.
TEST(OverallProgress, TheBarNeverFallsAndTheTimeLeftRisesWithinAStageByTheToleranceAtMost)
{
    UpdateBench b("bit-errors=0.0003,seed=11");
    b.startUp();
    std::vector<int> bar;
    b.form.overallPermille.onChange([&](int v) {
        if (b.form.stageNumber.get() > 0) bar.push_back(v);
    });
    const Recording run = recordUpdate(b);
    ASSERT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished);
    ASSERT_GT(bar.size(), 50u);
    for (std::size_t i = 1; i < bar.size(); ++i) ASSERT_GE(bar[i], bar[i - 1]) << "at change " << i;
    EXPECT_GT(bar.back(), 900);
    EXPECT_EQ(b.form.overallPermille.get(), 0);  // no update, no bar

    int stage = 0, lowest = 0;
    for (const Sample& s : run.samples) {
        if (s.stage != stage) {
            stage = s.stage;
            lowest = s.secondsLeft;
        }
        EXPECT_LE(s.secondsLeft, lowest + update::kSecondsLeftTolerance) << "stage " << s.stage << " at " << s.at;
        lowest = std::min(lowest, s.secondsLeft);
    }
}

}  // namespace
}  // namespace scenario
