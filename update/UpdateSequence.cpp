// The Update button: the whole update in one go, its outcome box and the
// update log.
#include "update/Qv7Updater.h"

#include "platform/Files.h"
#include "update/CharCount.h"
#include "update/UserName.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace update {

namespace {

constexpr const char* kUpdateLog = "qv7_update_log.txt";

// Characters of code 32 or below removed from both ends.
std::string trimmedControls(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

// Size of AppDir + name, 0 when it is not configured or cannot be read.
std::uint64_t configuredFileSize(const std::string& appDir, const std::string& name)
{
    if (utf8CharCount(name) <= 3) return 0;
    std::error_code ec;
    const auto size = std::filesystem::file_size(platform::pathFromUtf8(appDir + name), ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

bool startsWithIgnoringCase(const std::string& s, const std::string& prefix)
{
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

UpdateWork Qv7Updater::plannedWork()
{
    const auto& form = env_.form;
    UpdateWork work;
    work.controller = utf8CharCount(settings.avr_filename) > 3;
    if (work.controller) {
        work.hexBytes = configuredFileSize(AppDir, settings.avr_filename);
        work.eepBytes = configuredFileSize(
            AppDir, platform::pathToUtf8(platform::pathFromUtf8(settings.avr_filename).replace_extension(".eep")));
        work.settingsRead = (kOrganCount - 29) + (form.restorePresets.get() ? kPresetCount : 0) +
                            (form.restoreMidi.get() ? kMidiCcCount : 0);
        work.settingsWritten = (form.restoreOrgan.get() ? kOrganCount : 0) +
                               (form.restorePresets.get() ? kPresetCount : 0) +
                               (form.restoreMidi.get() ? kMidiCcCount : 0);
    }
    if (fpgaDateOf(settings.fpga_filename) != form.fpgaVersion.get())
        work.fpgaBytes = configuredFileSize(AppDir, settings.fpga_filename);
    std::vector<std::string> slots(settings.scancore_filename.begin(), settings.scancore_filename.end());
    slots.push_back(settings.dsp_rev_filename);
    slots.insert(slots.end(), settings.taper_filename.begin(), settings.taper_filename.end());
    slots.push_back(settings.fir_coeff_filename);
    for (const auto& name : slots)
        if (const auto size = configuredFileSize(AppDir, name); size > 0) work.slotImageBytes.push_back(size);
    bool inSection = false;
    for (const auto& line : configLines.lines()) {
        if (inSection) ++work.parameterLines;
        if (startsWithIgnoringCase(line, "[Parameters]=")) inSection = true;
        if (line == "[End]") break;
    }
    return work;
}

// Write enable, then the user-name line. A name that would end or split the
// board's command line is never sent: the console and a box say why.
static void writeUserName(Qv7Updater& u, const std::string& name)
{
    if (const std::string problem = userNameProblem(name); !problem.empty()) {
        u.addLine("##### Error: User name not written to QV7. " + problem);
        u.env().prompts.messageBox(BoxKind::Warning, BoxButtons::Ok, "User name not written to QV7.\r" + problem);
        return;
    }
    u.com().sendCommand("wen=1!", 200);
    u.com().sendCommand(userNameLine(name), 1000);
}

void Qv7Updater::UpdateBtnClick()
{
    auto& com = env_.com;
    auto& form = env_.form;
    lastUpdate = UpdateOutcome::EndedEarly;
    overall_.begin(plannedWork());
    const OverallProgressScope overallEnds(overall_);

    // The release is checked before the board is touched: a broken file
    // found later would leave the board half updated (or without firmware).
    if (!releaseReadyForUpdate()) {
        lastUpdate = UpdateOutcome::ReleaseRefused;
        return;
    }
    reconnect();
    if (!com.Connected || !proceed()) return;
    pingBoard(3);
    readBoardInfo();
    saveBoardInfo();
    RememberedUserName = form.editUserName.get();

    const bool controllerUpdate = utf8CharCount(settings.avr_filename) > 3;
    if (!controllerUpdate) {
        addLine("Controller firmware update skipped, was up to date.");
    } else {
        overall_.enter(UpdateStage::SettingsRead);
        readParameters();
        pingBoard(3);
        env_.tally.clear();
        overall_.enter(UpdateStage::Controller);
        updateController(settings.avr_filename);
        // Wait for the new firmware. Nothing here reopens the link; only the
        // user's Cancel ends a wait for a board that never comes back.
        for (;;) {
            com.delayMs(1000);
            markBusy();
            if (!pingBoard(20)) {
                const BoxAnswer answer = env_.prompts.messageBox(BoxKind::Warning, BoxButtons::OkCancel,
                                                                 "Boot sequence failed. \r"
                                                                 "Switch QV7 power off and on again. Wait until\r"
                                                                 "QV7 is ready and click OK when done.");
                if (answer == BoxAnswer::Cancel) return;
                env_.tally.clear();
            }
            if (pingBoard(3)) break;
        }
        overall_.enter(UpdateStage::SettingsRestore);
        readBoardInfo();
        restoreParameters();
    }

    BoardUserName = trimmedControls(RememberedUserName);
    form.editUserName.set(BoardUserName);

    const std::string& newName = settings.new_user_name;
    if (utf8CharCount(newName) > 3) {
        addLine("Set user name to " + newName);
        form.editUserName.set(newName);
        if (!controllerUpdate) writeUserName(*this, newName);
    }
    // The controller update rewrote the EEPROM: the name goes back once,
    // the configured new one or the one read before.
    if (controllerUpdate) writeUserName(*this, form.editUserName.get());

    readBoardInfo();
    updateFpgaAndFiles();
    overall_.enter(UpdateStage::Parameters);
    updateParameterSection();
    readBoardInfo();
    overall_.enter(UpdateStage::FactoryDefaults);
    saveFactoryDefaults();
    showBoardSummary();
    overall_.end();  // nothing is left to do while the outcome box is up
    showOutcome("Finished.");
    form.console.saveToFile(AppDir + kUpdateLog);
    lastUpdate = UpdateOutcome::Finished;
}

void Qv7Updater::showOutcome(const std::string& text)
{
    const auto& tally = env_.tally;
    const std::string count = std::to_string(tally.count());
    const std::string kind = board::errorKindName(tally.lastKind());
    if (tally.count() <= 0) {
        env_.prompts.messageBox(BoxKind::Information, BoxButtons::Ok,
                                "Operation succesfull.\r" + text + "\rQV7 board ready for test.");
    } else if (tally.lastIsMinor()) {
        env_.prompts.messageBox(BoxKind::Warning, BoxButtons::Ok,
                                count + " minor Error(s) of type " + kind + " occured.\r" + text +
                                    "\rRepeat procedure if QV7 board fails test.");
    } else {
        env_.prompts.messageBox(BoxKind::Error, BoxButtons::Ok,
                                count + " severe Error(s) of type " + kind + " occured.\r" + text +
                                    "\rRepeat update procedure.");
    }
}

}  // namespace update
