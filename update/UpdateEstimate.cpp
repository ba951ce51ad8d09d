#include "update/UpdateEstimate.h"

#include <algorithm>
#include <cmath>

namespace update {

namespace {

constexpr std::uint64_t kBlock = 128;
constexpr double kFrameBytes = 132;          // SOH, number, complement, 128 data, checksum
// A command and its reply: the reply's first bytes arrive while the command
// still goes out, so about ten byte times are left over besides the chip's
// latency timer, which holds a short reply.
constexpr double kQueryBytes = 10;
// A restored value: "wen=1", the pause the board needs after it, then the
// value's line and its reply.
constexpr double kWriteEnablePause = 0.020;
constexpr double kWriteBytes = 24;
constexpr double kHexCharsPerByte = 44.0 / 16;  // a HEX line of 16 data bytes is 44 characters
// The board's own times: erasing its flash areas, starting after programming.
constexpr double kFpgaErase = 3.0, kSlotErase = 0.5;
// The fixed waits of the update procedure around each step (pings, pauses).
constexpr double kReadoutSeconds = 0.6;
constexpr double kFpgaOverhead = 4.0;        // pings around the FPGA erase and transfer, pauses
constexpr double kImageOverhead = 0.4;       // per slot image: DFS, pauses, the board's summary
constexpr double kControllerOverhead = 9.0;  // bootloader start, avrdude start-up, 5 s boot wait, pings
constexpr double kDefaultsSeconds = 1.0;
// Enough seen to trust a measurement.
constexpr double kMinRateShare = 0.02;
constexpr double kMinCorrectionBase = 5.0;
constexpr double kMinLatencyBase = 2.0;  // seconds of planned latency

double blocksOf(std::uint64_t bytes) { return static_cast<double>(bytes == 0 ? 1 : (bytes + kBlock - 1) / kBlock); }

}  // namespace

const char* stageName(UpdateStage stage)
{
    switch (stage) {
    case UpdateStage::Readout: return "Board readout";
    case UpdateStage::SettingsRead: return "Saving settings";
    case UpdateStage::Controller: return "Controller firmware";
    case UpdateStage::SettingsRestore: return "Restoring settings";
    case UpdateStage::FpgaImage: return "FPGA image";
    case UpdateStage::SlotImages: return "Slot images";
    case UpdateStage::Parameters: return "Parameters";
    case UpdateStage::FactoryDefaults: return "Factory defaults";
    }
    return "";
}

const char* stageStake(UpdateStage stage)
{
    switch (stage) {
    case UpdateStage::Readout:
    case UpdateStage::SettingsRead: return "nothing on QV7 has been changed yet.";
    case UpdateStage::Controller:
        return "the update stops once avrdude has finished; the controller firmware may have to be written again "
               "and your settings restored from their backup.";
    case UpdateStage::SettingsRestore:
        return "your settings and user name are not all back on QV7; they must be restored from their backup.";
    case UpdateStage::FpgaImage: return "the FPGA image must be written again.";
    case UpdateStage::SlotImages: return "the slot images must be written again.";
    case UpdateStage::Parameters: return "the release's parameters are not all set; the update must be repeated.";
    case UpdateStage::FactoryDefaults: return "the factory defaults are not stored; the update must be repeated.";
    }
    return "";
}

bool stageWritesBoard(UpdateStage stage) { return stage != UpdateStage::Readout && stage != UpdateStage::SettingsRead; }

double settingsRestoreSeconds(int values, double toWrite, bool readFirst, const LineTiming& line)
{
    const double query = kQueryBytes * line.secondsPerByte + line.replyLatency;
    const double readout = kReadoutSeconds + 8 * query;
    // A value written goes after its own write enable and its pause, and is
    // read back to see that it arrived; so is the user name.
    const double write = kWriteEnablePause + kWriteBytes * line.secondsPerByte + line.replyLatency;
    return readout + (readFirst ? values * query : 0.0) + (toWrite + 2) * (write + query);
}

std::vector<StagePlan> planUpdate(const UpdateWork& work, const LineTiming& line)
{
    const double query = kQueryBytes * line.secondsPerByte + line.replyLatency;
    const double block = kFrameBytes * line.secondsPerByte + line.replyLatency;
    const double readout = kReadoutSeconds + 8 * query;

    const double latency = line.replyLatency;
    std::vector<StagePlan> plan;
    plan.push_back({UpdateStage::Readout, readout, 0, 0, 8 * latency});
    if (work.controller) {
        plan.push_back({UpdateStage::SettingsRead, work.settingsRead * query, 0, 0, work.settingsRead * latency});
        // avrdude writes every byte and reads it back to verify.
        const double bytes = static_cast<double>(work.hexBytes + work.eepBytes) / kHexCharsPerByte;
        plan.push_back({UpdateStage::Controller, kControllerOverhead + 2 * bytes * line.secondsPerByte, 0});
        const double toWrite = work.restoreChanged ? kPlannedChangedShare * work.settingsWritten
                                                   : static_cast<double>(work.settingsWritten);
        plan.push_back({UpdateStage::SettingsRestore,
                        settingsRestoreSeconds(work.settingsWritten, toWrite, work.restoreChanged, line), 0});
    }
    const double perByte = block / static_cast<double>(kBlock);
    if (work.fpgaBytes > 0)
        plan.push_back({UpdateStage::FpgaImage, kFpgaErase + kFpgaOverhead + blocksOf(work.fpgaBytes) * block,
                        work.fpgaBytes, perByte, blocksOf(work.fpgaBytes) * latency});
    if (!work.slotImageBytes.empty()) {
        StagePlan slots{UpdateStage::SlotImages, 0, 0, perByte};
        for (const std::uint64_t bytes : work.slotImageBytes) {
            slots.seconds += kSlotErase + kImageOverhead + blocksOf(bytes) * block;
            slots.imageBytes += bytes;
            slots.replyLatencySeconds += blocksOf(bytes) * latency;
        }
        plan.push_back(slots);
    }
    plan.push_back({UpdateStage::Parameters, readout + work.parameterLines * 2 * query, 0, 0,
                    (8 + 2.0 * work.parameterLines) * latency});
    plan.push_back({UpdateStage::FactoryDefaults, kDefaultsSeconds, 0});
    return plan;
}

void UpdateEstimate::start(std::vector<StagePlan> plan, double now)
{
    plan_ = std::move(plan);
    current_ = 0;
    stageStart_ = now;
    doneActual_ = donePlanned_ = doneLatencyPlanned_ = 0;
    measuredPerByte_ = 0;
    fraction_ = 0;
    anchored_ = false;
}

bool UpdateEstimate::replan(UpdateStage stage, double seconds)
{
    for (auto i = current_; i < plan_.size(); ++i)
        if (plan_[i].stage == stage) {
            plan_[i].seconds = std::max(seconds, 0.0);
            return true;
        }
    return false;
}

bool UpdateEstimate::enter(UpdateStage stage, double now)
{
    if (!running()) return false;
    auto next = current_;
    while (next < plan_.size() && plan_[next].stage != stage) ++next;
    if (next == plan_.size() || next == current_) return false;
    // The stage left and those skipped: the skipped ones took no time.
    const StagePlan& left = plan_[current_];
    if (left.imageBytes == 0 && left.stage != UpdateStage::Controller) {
        doneActual_ += now - stageStart_;
        donePlanned_ += left.seconds;
        doneLatencyPlanned_ += left.replyLatencySeconds;
    }
    current_ = next;
    stageStart_ = now;
    fraction_ = 0;
    anchored_ = false;
    return true;
}

void UpdateEstimate::workDone(double fraction, double now)
{
    if (!running()) return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (!anchored_ || fraction < fraction_) {
        // The first movement (after the erase) or a new start: measure from here.
        anchored_ = true;
        anchorTime_ = now;
        anchorFraction_ = fraction;
    }
    fraction_ = fraction;
    const double moved = fraction_ - anchorFraction_;
    const auto bytes = static_cast<double>(plan_[current_].imageBytes);
    if (moved >= kMinRateShare && bytes > 0 && now > anchorTime_)
        measuredPerByte_ = (now - anchorTime_) / (moved * bytes);
}

void UpdateEstimate::skip(double seconds)
{
    if (seconds <= 0) return;
    stageStart_ += seconds;
    anchorTime_ += seconds;
}

void UpdateEstimate::stop()
{
    plan_.clear();
    current_ = 0;
}

double UpdateEstimate::correction() const
{
    if (donePlanned_ < kMinCorrectionBase) return 1.0;
    return std::clamp(doneActual_ / donePlanned_, 0.25, 4.0);
}

double UpdateEstimate::latencyRatio() const
{
    if (doneLatencyPlanned_ < kMinLatencyBase) return 1.0;
    // What the line's stages took beyond their planned bytes and pauses
    // was their replies' wait.
    const double waited = doneActual_ - (donePlanned_ - doneLatencyPlanned_);
    return std::clamp(waited / doneLatencyPlanned_, 0.0, 4.0);
}

double UpdateEstimate::expected(const StagePlan& stage) const
{
    if (stage.imageBytes > 0) {
        // The board's own times (erasing) as planned, the bytes at the rate
        // the last transfer really had; before any was measured, at the
        // planned rate with the replies' wait the line showed.
        const double bytes = static_cast<double>(stage.imageBytes);
        const double fixed = stage.seconds - bytes * stage.secondsPerImageByte;
        if (measuredPerByte_ > 0) return fixed + bytes * measuredPerByte_;
        return stage.seconds - stage.replyLatencySeconds * (1.0 - latencyRatio());
    }
    if (stage.stage == UpdateStage::Controller) return stage.seconds;  // avrdude's time, not ours
    return stage.seconds * correction();
}

double UpdateEstimate::secondsLeft(double now) const
{
    if (!running()) return -1;
    const StagePlan& cur = plan_[current_];
    double left = 0;
    const double moved = fraction_ - anchorFraction_;
    if (cur.imageBytes > 0 && anchored_ && moved >= kMinRateShare && measuredPerByte_ > 0) {
        // The rest of the bytes at the measured rate, and the rest of the
        // board's own times in proportion.
        const double bytes = static_cast<double>(cur.imageBytes);
        const double fixed = cur.seconds - bytes * cur.secondsPerImageByte;
        left = (1.0 - fraction_) * (fixed + bytes * measuredPerByte_);
    } else {
        left = std::max(expected(cur) - (now - stageStart_), 0.0);
    }
    for (auto i = current_ + 1; i < plan_.size(); ++i) left += expected(plan_[i]);
    return left;
}

}  // namespace update
