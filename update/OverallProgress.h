// Feeds the form model's overall progress (stageNumber, stageCount,
// stageName, secondsLeft, overallPermille and the stage's words for the
// close question) from an UpdateEstimate while an update runs: the updater
// names the stages as it enters them and each image as it starts; the
// acknowledged blocks are taken from the progress bar's position.
//
// What is shown is smoothed: within a stage the time left never rises by
// more than kSecondsLeftTolerance above the lowest value the stage showed (a
// larger estimate waits until the stage has caught up with it), and the
// overall bar never falls. Time spent waiting for the user's answer to a
// box counts for no stage.
// Window thread only. The form model must outlive it.
#pragma once

#include "platform/Clock.h"
#include "form/FormModel.h"
#include "update/UpdateEstimate.h"

#include <optional>

namespace update {

// How far the time left shown may rise above the lowest value its stage showed.
inline constexpr int kSecondsLeftTolerance = 3;

class OverallProgress {
public:
    OverallProgress(form::FormModel& form, platform::Clock& clock);

    // Plans the update and shows its first stage.
    void begin(const UpdateWork& work, const LineTiming& line = {});
    // The update reached `stage` (ignored when it is not planned or passed).
    void enter(UpdateStage stage);
    // An image of `bytes` bytes starts in the current stage; the progress
    // bar then counts its blocks.
    void imageStarted(std::uint64_t bytes);
    // The settings restore reads first (RestoreMode::Changed): of its
    // `total` values `checked` were read and `written` of them written so
    // far. The rest of the stage is planned at the share written so far.
    void settingsRestoreProgress(int checked, int written, int total);
    // Recomputes the time left (cheap; the updater calls it as it waits).
    void refresh();
    // A box waits for the user's answer (true) or was answered (false).
    void waitingForUser(bool waiting);
    // The update ended, however: the fields go back to "no update".
    void end();
    // The last stage the update entered (kept after end(), until the next
    // begin); none before the first begin.
    std::optional<UpdateStage> lastStage() const { return lastStage_; }

private:
    double now() const;
    void show();
    void blocksAcknowledged(int blocks);

    form::FormModel& form_;
    platform::Clock& clock_;
    UpdateEstimate estimate_;
    LineTiming line_;
    std::uint64_t imagesBefore_ = 0;  // bytes of the stage's images before the current one
    std::uint64_t currentImage_ = 0;
    bool inImage_ = false;
    double started_ = 0;        // when the update began
    double skipped_ = 0;        // seconds spent waiting for the user
    double waitingSince_ = -1;  // a box is up since then; -1: none
    std::optional<UpdateStage> lastStage_;
    int lowestShown_ = -1;      // the lowest time left the stage showed; -1: none yet
};

// Ends the overall progress when the update's scope is left (early returns,
// an exception, the user ending the action).
class OverallProgressScope {
public:
    explicit OverallProgressScope(OverallProgress& progress) : progress_(progress) {}
    ~OverallProgressScope() { progress_.end(); }
    OverallProgressScope(const OverallProgressScope&) = delete;
    OverallProgressScope& operator=(const OverallProgressScope&) = delete;

private:
    OverallProgress& progress_;
};

}  // namespace update
