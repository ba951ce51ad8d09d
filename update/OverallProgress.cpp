/*
 * Turns an update estimate and the clock into the form's progress fields. begin() plans the stages
 * and enter() moves on to a later one; within a stage, imageStarted() must come before the
 * progress bar's moves, or they are ignored. Those moves and the restore counts adjust the
 * estimate, and refresh() then works out the time left and the overall bar. Waiting for the user
 * freezes both until the answer, and end() sets the fields back.
 */
#include "update/OverallProgress.h"

#include <algorithm>
#include <cmath>

namespace update {

namespace {
constexpr std::uint64_t kBlockBytes = 128;
// How many values the planned share of a restore counts as, against those
// seen: the first few values say little about the rest.
constexpr double kPlannedShareWeight = 16;
}

OverallProgress::OverallProgress(form::FormModel& form, platform::Clock& clock) : form_(form), clock_(clock)
{
    form_.progressPosition.onChange([this](int position) { blocksAcknowledged(position); });
}

double OverallProgress::now() const { return static_cast<double>(clock_.now().count()) / 1000.0; }

void OverallProgress::begin(const UpdateWork& work, const LineTiming& line)
{
    line_ = line;
    estimate_.start(planUpdate(work, line), now());
    imagesBefore_ = currentImage_ = 0;
    inImage_ = false;
    started_ = now();
    skipped_ = 0;
    waitingSince_ = -1;
    lowestShown_ = -1;
    lastStage_.reset();
    // Must come before show(): refresh() never lowers this value, so the last update's position
    // would stay.
    form_.overallPermille.set(0);
    show();
}

void OverallProgress::enter(UpdateStage stage)
{
    if (!estimate_.enter(stage, now())) return;
    lowestShown_ = -1;  // a new stage may show its own estimate
    imagesBefore_ = currentImage_ = 0;
    inImage_ = false;
    show();
}

void OverallProgress::settingsRestoreProgress(int checked, int written, int total)
{
    if (!estimate_.running() || total <= 0) return;
    checked = std::clamp(checked, 0, total);
    // The planned share weighs as much as 16 checked values. At the start it decides alone; after
    // 48 values it still counts for 16 of 64, a quarter.
    const double share = (written + kPlannedChangedShare * kPlannedShareWeight) / (checked + kPlannedShareWeight);
    const double toWrite = written + share * (total - checked);
    if (estimate_.replan(UpdateStage::SettingsRestore, settingsRestoreSeconds(total, toWrite, true, line_))) refresh();
}

void OverallProgress::imageStarted(std::uint64_t bytes)
{
    if (!estimate_.running()) return;
    // The image before counts in full from here on, even if its last blocks were never reported.
    if (inImage_) imagesBefore_ += currentImage_;
    currentImage_ = bytes;
    inImage_ = true;
}

void OverallProgress::blocksAcknowledged(int blocks)
{
    // Position 0 says nothing: the bar is set back after every image.
    if (blocks <= 0 || !inImage_ || !estimate_.running()) return;
    const std::uint64_t total = estimate_.currentPlan().imageBytes;
    if (total == 0) return;
    // The last block may be only partly filled: 3 blocks are 384 bytes, but an image of 300 bytes
    // counts as 300.
    const std::uint64_t inImage = std::min<std::uint64_t>(static_cast<std::uint64_t>(blocks) * kBlockBytes,
                                                          currentImage_);
    estimate_.workDone(static_cast<double>(imagesBefore_ + inImage) / static_cast<double>(total), now());
    refresh();
}

void OverallProgress::refresh()
{
    if (!estimate_.running() || waitingSince_ >= 0) return;
    const double t = now();
    const double left = estimate_.secondsLeft(t);
    int shown = static_cast<int>(std::ceil(left));
    // With a lowest value of 40, an estimate of 50 shows as 43. Once 38 has been shown, the limit
    // is 41.
    if (lowestShown_ >= 0) shown = std::min(shown, lowestShown_ + kSecondsLeftTolerance);
    if (lowestShown_ < 0 || shown < lowestShown_) lowestShown_ = shown;
    form_.secondsLeft.set(shown);
    // Done: the time spent against the time it takes in all.
    const double spent = std::max(t - started_ - skipped_, 0.0);
    const double whole = spent + std::max(left, 0.0);
    // 30 seconds spent and 90 left give 250. The next line keeps the larger of this and the value
    // already shown.
    const int permille = whole > 0 ? static_cast<int>(1000.0 * spent / whole) : 0;
    form_.overallPermille.set(std::clamp(std::max(permille, form_.overallPermille.get()), 0, 1000));
}

void OverallProgress::waitingForUser(bool waiting)
{
    if (!estimate_.running()) return;
    // A repeated call with true keeps the first start time, so no waiting time is lost.
    if (waiting && waitingSince_ < 0) {
        waitingSince_ = now();
    } else if (!waiting && waitingSince_ >= 0) {
        const double waited = now() - waitingSince_;
        // The wait is taken out twice, from the stage's estimate and from the overall time spent.
        // The mark must be cleared before refresh(), which does nothing while it is set.
        estimate_.skip(waited);
        skipped_ += waited;
        waitingSince_ = -1;
    }
    form_.waitingForUser.set(waiting);
    refresh();
}

void OverallProgress::show()
{
    if (!estimate_.running()) return end();
    lastStage_ = estimate_.stage();
    form_.stageCount.set(estimate_.stageCount());
    form_.stageName.set(stageName(estimate_.stage()));
    form_.stageWritesBoard.set(stageWritesBoard(estimate_.stage()));
    form_.stageSendsBlocks.set(estimate_.currentPlan().imageBytes > 0);
    form_.stageStake.set(stageStake(estimate_.stage()));
    form_.stageNumber.set(estimate_.stageNumber());
    refresh();
}

void OverallProgress::end()
{
    // May run twice for one update, from show() and from the scope's destructor; the second run
    // sets the same values.
    estimate_.stop();
    inImage_ = false;
    waitingSince_ = -1;
    form_.waitingForUser.set(false);
    form_.stageNumber.set(0);
    form_.overallPermille.set(0);
    form_.stageWritesBoard.set(false);
    form_.stageSendsBlocks.set(false);
    form_.stageStake.set("");
    form_.stageCount.set(0);
    form_.stageName.set("");
    form_.secondsLeft.set(-1);
}

}  // namespace update
