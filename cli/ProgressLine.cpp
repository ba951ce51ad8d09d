/*
 * Builds the one-line progress text of an update from what the updater reports. consoleLine()
 * recognises the activity from the console lines, progress() takes the bar position, overall() the
 * stage and programOutput() avrdude's unfinished line. text() joins these without changing them.
 * Callers pass the time in, so all durations come from their clock.
 */
#include "cli/ProgressLine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace cli {
namespace {

// Bytes in one transfer block; turns blocks into the rate and the time left.
constexpr int kBlockBytes = 128;

// The settings groups as the parameter stages announce them: console line,
// label, number of values, bar position of the first one.
struct SettingsGroup {
    // Compared with the whole console line, so it must match the announced text exactly, dots
    // included.
    const char* line;
    const char* label;
    int total;
    // Subtracted from the bar position to number the values from 1. Organ data is read from
    // position 29, so position 29 is value 1 and position 99 is value 71 of 71.
    int firstPosition;
};
constexpr std::array<SettingsGroup, 6> kSettingsGroups{{
    {"Read organ data...", "Read organ data", 71, 29},
    {"Read preset data...", "Read preset data", 512, 0},
    {"Read MIDI CC data...", "Read MIDI CC data", 128, 0},
    {"Restore organ data...", "Restore organ data", 127, 1},
    {"Restore preset data...", "Restore preset data", 512, 0},
    {"Restore MIDI CC data...", "Restore MIDI CC data", 128, 0},
}};

constexpr const char* kTransferStart = "Updating file ";
constexpr const char* kTransferEnd = "Packets sent: ";
constexpr const char* kRetryAnnounced = " - will retry #";
constexpr const char* kAvrdudeStart = "Update takes approx. 2 minutes.";
constexpr const char* kBootWait = "Waiting for QV7 firmware boot...";

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

double secondsBetween(ProgressLine::TimePoint from, ProgressLine::TimePoint to)
{
    return std::chrono::duration<double>(to - from).count();
}

// avrdude's progress bar: "Writing | ####... | 100% 1.23s", fifty '#' for
// the whole; the percentage once the bar has ended.
std::string avrdudeBar(const std::string& line)
{
    // Without a " | " there is no bar yet, and the empty result makes the caller leave it out.
    // "Writing | " followed by 25 '#' gives "Writing 50%".
    const auto bar = line.find(" | ");
    if (bar == std::string::npos) return {};
    const std::string what = line.substr(0, bar);
    const auto hashes = std::count(line.begin() + static_cast<long>(bar), line.end(), '#');
    const int percent = static_cast<int>(std::min<long>(hashes, 50) * 2);
    return what + ' ' + std::to_string(percent) + '%';
}

}  // namespace

std::string ProgressLine::clock(double seconds)
{
    // Rounds to whole seconds and turns zero or negative input into 0:00. 75.4 gives "1:15" and
    // 3725 gives "1:02:05"; hours appear from 3600 on.
    const long s = seconds > 0 ? std::lround(seconds) : 0;
    char buf[32];
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

// Clears what belongs to the previous activity, so that a new transfer shows as erasing and an old
// avrdude bar does not reappear. The bar position is left as it is.
void ProgressLine::start(Activity activity, TimePoint now)
{
    activity_ = activity;
    since_ = now;
    transferring_ = false;
    retrying_ = false;
    programLine_.clear();
}

void ProgressLine::consoleLine(const std::string& line, TimePoint now)
{
    // Start lines are tested first, whatever is running, so a new activity replaces one whose end
    // was not seen. Here the file name follows the prefix, so only the prefix is compared.
    if (startsWith(line, kTransferStart)) {
        start(Activity::Transfer, now);
        file_ = line.substr(std::char_traits<char>::length(kTransferStart));
        return;
    }
    for (const auto& g : kSettingsGroups)
        if (line == g.line) {
            start(Activity::Settings, now);
            label_ = g.label;
            total_ = g.total;
            firstPosition_ = g.firstPosition;
            return;
        }
    if (line == kAvrdudeStart) return start(Activity::Avrdude, now);
    if (line == kBootWait) return start(Activity::BootWait, now);

    switch (activity_) {
    case Activity::Transfer:
        // An attempt ended: the image is done unless a retry was announced
        // ("##### Error: Xmodem ... - will retry #k"); a retry erases first.
        if (line.find(kRetryAnnounced) != std::string::npos) retrying_ = true;
        if (startsWith(line, kTransferEnd)) {
            // After an announced retry the activity stays Transfer but goes back to erasing, and
            // the next progress() call sets a new mark. The flag is cleared afterwards so that it
            // counts for one attempt only.
            if (retrying_) transferring_ = false;
            else start(Activity::None, now);
            retrying_ = false;
        }
        break;
    case Activity::Avrdude:
        // avrdude's own lines come while it runs; the stage ends with the
        // lines the updater writes after it.
        if (startsWith(line, "##### Error: AVRdude")) start(Activity::None, now);
        break;
    case Activity::Settings:
    case Activity::BootWait:
        // Empty lines are ignored; the first line with text shows that the stage has moved on.
        if (!line.empty()) start(Activity::None, now);
        break;
    case Activity::None: break;
    }
}

void ProgressLine::progress(int position, int maximum, TimePoint now)
{
    if (activity_ == Activity::Transfer) {
        // A new attempt starts at block 0: measure the rate from there.
        if (!transferring_ || position < position_) {
            transferring_ = true;
            // position counts from 0, so position + 1 blocks are already done at the mark. They
            // are left out of the rate, as the time they took was not measured.
            blocksAtMark_ = position + 1;
            mark_ = now;
        }
    }
    position_ = position;
    maximum_ = maximum;
}

void ProgressLine::overall(int stageNumber, int stageCount, const std::string& stageName, int secondsLeft)
{
    stageNumber_ = stageNumber;
    stageCount_ = stageCount;
    stageName_ = stageName;
    secondsLeft_ = secondsLeft;
}

void ProgressLine::programOutput(const std::string& partialLine) { programLine_ = partialLine; }

std::string ProgressLine::activityText(TimePoint now) const
{
    switch (activity_) {
    case Activity::Transfer: {
        if (!transferring_) return file_ + "  erasing  " + clock(secondsBetween(since_, now));
        // maximum_ is the last position, not the count: with a maximum of 999 there are 1000
        // blocks.
        const int total = maximum_ + 1;
        const int done = std::clamp(position_ + 1, 0, total);
        std::string t = file_ + "  block " + std::to_string(done) + '/' + std::to_string(total);
        const double elapsed = secondsBetween(mark_, now);
        const int measured = done - blocksAtMark_;
        // Waits for half a second and at least one measured block, which avoids wild first figures
        // and a division by zero. Marked at block 1 and at block 401 of 1000 ten seconds later:
        // 400 * 128 / 10 is 5120 bytes a second, shown as 5.1 kB/s, and the other 599 blocks give
        // 0:15 left.
        if (elapsed > 0.5 && measured > 0) {
            const double bytesPerSecond = measured * kBlockBytes / elapsed;
            char rate[32];
            std::snprintf(rate, sizeof rate, "%.1f kB/s", bytesPerSecond / 1000.0);
            t += std::string("  ") + rate + "  " + clock((total - done) * kBlockBytes / bytesPerSecond) + " left";
        }
        return t;
    }
    case Activity::Settings: {
        // The clamp keeps the number between 0 and total_ when the position lies outside the
        // group: position 0 in the organ read would otherwise give -28.
        const int done = std::clamp(position_ - firstPosition_ + 1, 0, total_);
        return label_ + "  value " + std::to_string(done) + '/' + std::to_string(total_);
    }
    case Activity::Avrdude: {
        std::string t = "avrdude";
        if (const std::string bar = avrdudeBar(programLine_); !bar.empty()) t += "  " + bar;
        return t + "  " + clock(secondsBetween(since_, now));
    }
    case Activity::BootWait: return "Waiting for QV7 firmware boot  " + clock(secondsBetween(since_, now));
    case Activity::None: break;
    }
    return {};
}

std::string ProgressLine::text(TimePoint now) const
{
    const std::string activity = activityText(now);
    // Without a stage number and count the activity stands alone, so the line also works outside a
    // staged update.
    if (stageNumber_ <= 0 || stageCount_ <= 0) return activity;
    std::string t = "stage " + std::to_string(stageNumber_) + " of " + std::to_string(stageCount_);
    if (!stageName_.empty()) t += ": " + stageName_;
    // A negative value means no estimate and prints nothing; 0 still prints "0:00 left".
    if (secondsLeft_ >= 0) t += ", " + clock(secondsLeft_) + " left";
    if (!activity.empty()) t += " | " + activity;
    return t;
}

}  // namespace cli
