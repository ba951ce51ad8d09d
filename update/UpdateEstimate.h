// The whole update's progress: which stage runs ("stage k of n" with its
// name) and an estimate of the time left. The plan comes from the work the
// update has before it (file sizes, parameter counts) and the line's speed;
// while the update runs, the estimate is corrected by what the stages really
// take: an image transfer by its measured rate, later stages by how the
// finished ones compared with their plan.
//
// Times are seconds on the caller's clock (any origin). Not thread-safe;
// the updater uses it on the window thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace update {

enum class UpdateStage {
    Readout,          // reconnect, readout, board-info snapshot
    SettingsRead,     // organ settings, presets, MIDI CCs read from the board
    Controller,       // bootloader, avrdude, the new firmware's start
    SettingsRestore,  // settings and user name written back
    FpgaImage,
    SlotImages,
    Parameters,       // the configuration's parameter section
    FactoryDefaults,
};

// Its name as the window and the terminal show it, e.g. "FPGA image".
const char* stageName(UpdateStage stage);
// What stopping the update during `stage` costs, as the end of the sentence
// "If you stop now ...", e.g. "the FPGA image must be written again.".
const char* stageStake(UpdateStage stage);
// Whether the stage writes to the board (the others only read from it).
bool stageWritesBoard(UpdateStage stage);

// What an update has before it.
struct UpdateWork {
    bool controller = false;            // a controller firmware is configured
    std::uint64_t hexBytes = 0;         // size of its HEX file
    std::uint64_t eepBytes = 0;         // size of its ".eep" file
    int settingsRead = 0;               // parameters read before the controller update
    int settingsWritten = 0;            // and written back after it
    // Settings are read back first and only those that differ written
    // (RestoreMode::Changed); the plan assumes kPlannedChangedShare of them.
    bool restoreChanged = false;
    std::uint64_t fpgaBytes = 0;        // 0: no FPGA transfer
    std::vector<std::uint64_t> slotImageBytes;  // one entry per slot image sent
    int parameterLines = 0;             // lines of the parameter section
};

// The line as the plan assumes it before anything was measured.
struct LineTiming {
    double secondsPerByte = 10.0 / 57600;  // 8N1 at 57600 baud
    double replyLatency = 0.016;           // a short reply waits for the chip's latency timer (16 ms)
};

struct StagePlan {
    UpdateStage stage;
    double seconds = 0;              // expected duration, image bytes included
    std::uint64_t imageBytes = 0;    // image bytes the stage sends (0: none)
    double secondsPerImageByte = 0;  // their share of `seconds`, per byte
    // The share of `seconds` that is the replies' wait for the chip's
    // latency timer (LineTiming::replyLatency per reply).
    double replyLatencySeconds = 0;
};

// The share of the settings a restore that reads first is planned to write,
// until the restore has seen how many really differ.
inline constexpr double kPlannedChangedShare = 0.25;

// What restoring `values` settings is expected to take: with `readFirst`,
// each read once first; `toWrite` of them written with write enable and
// read back; the user name, and the readout after the new firmware's start.
double settingsRestoreSeconds(int values, double toWrite, bool readFirst, const LineTiming& line);

// The stages the work needs, in the order the update runs them, each with
// its expected duration. Readout, Parameters and FactoryDefaults always
// come; the settings and controller stages only with a controller firmware,
// the image stages only with bytes to send.
std::vector<StagePlan> planUpdate(const UpdateWork& work, const LineTiming& line = {});

class UpdateEstimate {
public:
    // Starts at the plan's first stage (an empty plan: not running).
    void start(std::vector<StagePlan> plan, double now);
    // Plans `stage` (the current one, or one still to come) to take
    // `seconds` in all, as its work became known while it runs. Answers
    // false, changing nothing, for a stage not in the plan or already passed.
    bool replan(UpdateStage stage, double seconds);
    // Moves on to `stage`; the stages between count as done. Answers false
    // and changes nothing for a stage not in the plan or already passed.
    bool enter(UpdateStage stage, double now);
    // The share of the current stage's work done, 0..1 (for image stages:
    // the bytes acknowledged). A share that falls (a transfer starting over)
    // restarts the rate measurement.
    void workDone(double fraction, double now);
    // `seconds` passed that belong to no stage (the user answering a box):
    // the current stage's clock and its rate measurement skip them.
    void skip(double seconds);
    void stop();

    bool running() const { return current_ < plan_.size(); }
    int stageNumber() const { return running() ? static_cast<int>(current_) + 1 : 0; }
    int stageCount() const { return running() ? static_cast<int>(plan_.size()) : 0; }
    UpdateStage stage() const { return plan_.at(current_).stage; }
    const StagePlan& currentPlan() const { return plan_.at(current_); }

    // Seconds left for the whole update (not negative); -1 when not running.
    double secondsLeft(double now) const;

private:
    // Ratio of real to planned time of the line's stages done so far that
    // send no image (1 until enough has been seen).
    double correction() const;
    // Ratio of the replies' real wait to the planned latency, as the line's
    // stages done so far show it (1 until enough has been seen): a port
    // without a latency timer (a pseudo-terminal) answers at once, a slow
    // board later. The image stages not yet measured follow it.
    double latencyRatio() const;
    // What a stage not begun yet is expected to take.
    double expected(const StagePlan& stage) const;

    std::vector<StagePlan> plan_;
    std::size_t current_ = 0;
    double stageStart_ = 0;
    double doneActual_ = 0, donePlanned_ = 0;
    double doneLatencyPlanned_ = 0;  // of donePlanned_, the replies' latency
    double fraction_ = 0;
    double measuredPerByte_ = 0;  // seconds per image byte as measured (0: not yet)
    bool anchored_ = false;  // rate measured from (anchorTime_, anchorFraction_)
    double anchorTime_ = 0, anchorFraction_ = 0;
};

}  // namespace update
