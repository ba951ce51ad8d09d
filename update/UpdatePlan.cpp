/*
 * Works out what an update would do with the connected board and the loaded configuration, and
 * turns that into text lines. planUpdateOf gathers the facts from the updater's form, settings,
 * configuration lines and release check into an UpdatePlan; planLines formats that struct without
 * touching the updater. The form must already hold the board's readout, since the "from" values
 * and the user name are taken from it. The duration is summed from the stages that planUpdate
 * returns.
 */
#include "update/UpdatePlan.h"

#include "release/ConfigText.h"
#include "release/Configuration.h"
#include "release/ParameterSection.h"
#include "update/Qv7Updater.h"
#include "update/UpdateEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace update {
namespace {

// The separator goes in only once the result holds text, so an empty list gives an empty string
// and a single part stands alone.
std::string joinedWith(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : separator) + p;
    return out;
}

}  // namespace

// Rounds up to the next full five seconds, so 61.2 becomes 65 and prints as "1:05". Negative input
// counts as 0 and gives "0:00". Minutes do not roll over into hours: 3600 prints as "60:00".
std::string planDuration(double seconds)
{
    const long total = static_cast<long>(std::ceil(std::max(seconds, 0.0) / 5.0)) * 5;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

UpdatePlan planUpdateOf(Qv7Updater& u)
{
    const auto& form = u.form();
    const auto& s = u.settings;
    UpdatePlan plan;
    plan.controller = release::isConfigured(s.avr_filename);
    plan.firmwareFrom = form.firmwareVersion.get();
    plan.firmwareTo = s.firmware_version;
    plan.hexFile = s.avr_filename;
    if (release::isConfigured(s.fpga_filename)) {
        plan.fpgaFile = s.fpga_filename;
        plan.fpgaFrom = form.fpgaVersion.get();
        plan.fpgaTo = Qv7Updater::fpgaDateOf(s.fpga_filename);
        // The date taken from the file name is compared with the version text in the form; equal
        // strings mean the image is skipped.
        plan.fpgaWritten = plan.fpgaTo != plan.fpgaFrom;
    }
    // The index is the slot number, so gaps stay: with only entries 0 and 2 configured, the list
    // holds slots 0 and 2.
    for (std::size_t i = 0; i < s.scancore_filename.size(); ++i)
        if (release::isConfigured(s.scancore_filename[i])) plan.slotImages.emplace_back(static_cast<int>(i), s.scancore_filename[i]);
    if (release::isConfigured(s.dsp_rev_filename)) plan.slotImages.emplace_back(10, s.dsp_rev_filename);
    // Entry 0 lands in slot 11 and entry 3 in slot 14, the last one before slot 15 used below.
    for (std::size_t i = 0; i < s.taper_filename.size(); ++i)
        if (release::isConfigured(s.taper_filename[i])) plan.slotImages.emplace_back(11 + static_cast<int>(i), s.taper_filename[i]);
    if (release::isConfigured(s.fir_coeff_filename)) plan.slotImages.emplace_back(15, s.fir_coeff_filename);

    const release::ParameterSection section = release::readParameterSection(u.configLines.lines());
    // Entries are copied even when the section has problems; planLines tests this flag first, so
    // they are not shown then.
    plan.parametersRefused = !section.problems.empty();
    for (const auto& e : section.entries) plan.parameterLines.push_back(e.command());

    plan.userNameNow = form.editUserName.get();
    plan.userNameAfter = release::isConfigured(s.new_user_name) ? s.new_user_name : plan.userNameNow;
    if (plan.controller) {
        // The update's own readout drops the organ values when the board's
        // firmware and the release's are a tenth or more apart.
        const bool sameGeneration = std::fabs(u.BoardFirmwareVersion - s.ConfigFirmwareVersion) < 0.1 - 1e-9;
        // In doubles 1.2 - 1.1 comes out slightly below 0.1; the 1e-9 margin makes such a pair
        // count as a full tenth apart, which drops the organ values.
        if (form.restoreOrgan.get() && sameGeneration) plan.groupsCarried.push_back("organ values");
        if (form.restorePresets.get()) plan.groupsCarried.push_back("presets");
        if (form.restoreMidi.get()) plan.groupsCarried.push_back("MIDI CCs");
        plan.backupDir = u.BackupDir;
        plan.restoreChangedOnly = u.restoreMode == RestoreMode::Changed;
    }
    LineTiming line;
    // Milliseconds to seconds, 16 becoming 0.016. Without a latency timer set, LineTiming's
    // default stays.
    if (u.com().latencyTimerSet) line.replyLatency = u.com().latencyTimerMs / 1000.0;
    // The time rests on plannedUpdateWork(), not on the fields filled above, so a change to one
    // has to be matched in the other.
    for (const StagePlan& stage : planUpdate(u.plannedUpdateWork(), line)) plan.seconds += stage.seconds;
    for (const auto& w : u.checkConfiguredRelease().warnings()) plan.warnings.push_back(w.text());
    return plan;
}

std::vector<std::string> planLines(const UpdatePlan& p, const std::string& heading)
{
    std::vector<std::string> lines{heading.empty() ? "Plan of the update (nothing is written before you press Update):"
                                                   : heading};
    if (p.controller)
        lines.push_back("  Controller firmware: " + p.firmwareFrom + " -> " + p.firmwareTo + " (" + p.hexFile +
                        " through avrdude)");
    else
        lines.push_back("  Controller firmware: stays " + p.firmwareFrom + " (the release has none)");
    // The empty name is tested first because fpgaWritten and the versions are set only for a
    // configured image.
    if (p.fpgaFile.empty())
        lines.push_back("  FPGA image: skipped (the release has none)");
    else if (p.fpgaWritten)
        lines.push_back("  FPGA image: written, " + p.fpgaFrom + " -> " + p.fpgaTo + " (" + p.fpgaFile + ")");
    else
        lines.push_back("  FPGA image: skipped, QV7 already has " + p.fpgaTo +
                        " (written again only if QV7 reports it damaged)");
    if (p.slotImages.empty()) {
        lines.push_back("  Slot images: none");
    } else {
        std::vector<std::string> slots;
        for (const auto& [slot, file] : p.slotImages) slots.push_back("slot " + std::to_string(slot) + " " + file);
        lines.push_back("  Slot images: " + joinedWith(slots, ", "));
    }
    if (p.parametersRefused)
        lines.push_back("  Parameter lines: none (the parameter section has a problem)");
    else if (p.parameterLines.empty())
        lines.push_back("  Parameter lines: none");
    else
        lines.push_back("  Parameter lines: " + joinedWith(p.parameterLines, " "));
    if (p.userNameAfter == p.userNameNow)
        lines.push_back("  User name: \"" + p.userNameNow + "\" kept");
    else
        lines.push_back("  User name: \"" + p.userNameNow + "\" -> \"" + p.userNameAfter + "\"");
    // The backup folder and restore mode are filled in only with a controller update, so they are
    // used only in the last branch.
    if (!p.controller) {
        lines.push_back("  Settings: untouched (no controller firmware is written)");
    } else if (p.groupsCarried.empty()) {
        lines.push_back("  Settings: none carried over (the release's defaults stay); the user name is");
    } else {
        lines.push_back("  Settings carried over: " + joinedWith(p.groupsCarried, ", ") +
                        ", and the user name; saved first to a backup in " + p.backupDir);
        lines.push_back(std::string("    then written back: ") +
                        (p.restoreChangedOnly ? "only those the new firmware holds differently" : "every one"));
    }
    lines.push_back("  Then: factory defaults stored (SFX 1=9)");
    lines.push_back("  Time: about " + planDuration(p.seconds) + " (minutes:seconds)");
    for (const auto& w : p.warnings) lines.push_back("  " + w);
    return lines;
}

}  // namespace update
