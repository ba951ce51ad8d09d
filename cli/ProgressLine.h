// The text of qv7flash-cli's progress line: what the long stage that runs
// is doing, worked out from the form model's progress bar, its console lines
// and the update's overall stage. Pure: no terminal, no thread, no clock of
// its own (the caller passes the time); TerminalProgress draws it.
//
//   block transfers   "qv7fpga_2026-11-30.bin  block 812/3125  7.1 kB/s  0:42 left"
//   settings          "Read preset data  value 200/512"
//   avrdude           "avrdude  Writing 64%  0:31"
//   the boot wait     "Waiting for QV7 firmware boot  0:04"
// led by "stage k of n: NAME, M:SS left | " while the update's overall
// progress knows a stage. Empty when nothing long runs.
#pragma once

#include <chrono>
#include <string>

namespace cli {

class ProgressLine {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A line was added to the console (the texts of the update procedure
    // start and end the stages).
    void consoleLine(const std::string& line, TimePoint now);
    // The progress bar moved (position) or got a new maximum.
    void progress(int position, int maximum, TimePoint now);
    // The overall progress: stage k of n (0 = none) and the time left (-1 = unknown).
    void overall(int stageNumber, int stageCount, const std::string& stageName, int secondsLeft);
    // The line avrdude is writing now, unfinished ("" = none).
    void programOutput(const std::string& partialLine);

    std::string text(TimePoint now) const;

    // "m:ss" (or "h:mm:ss" from an hour on); negative counts as 0.
    static std::string clock(double seconds);

private:
    enum class Activity { None, Transfer, Settings, Avrdude, BootWait };

    std::string activityText(TimePoint now) const;
    void start(Activity activity, TimePoint now);

    Activity activity_ = Activity::None;
    TimePoint since_{};
    // Transfer: the file, and where the block rate is measured from.
    std::string file_;
    bool transferring_ = false;  // blocks go out (else: erasing)
    bool retrying_ = false;      // the attempt that runs failed; another follows
    int blocksAtMark_ = 0;
    TimePoint mark_{};
    // Settings: the group's label, its number of values and the bar position
    // of its first value.
    std::string label_;
    int total_ = 0;
    int firstPosition_ = 0;
    int position_ = 0, maximum_ = 0;
    std::string programLine_;
    int stageNumber_ = 0, stageCount_ = 0, secondsLeft_ = -1;
    std::string stageName_;
};

}  // namespace cli
