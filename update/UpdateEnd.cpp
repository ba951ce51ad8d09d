// How an update ends, beyond its outcome box: what it changed, where its
// files are, whether the controller firmware was written, and the record of
// an update that did not finish.
#include "update/Qv7Updater.h"

#include "platform/Errors.h"
#include "update/CharCount.h"
#include "update/UnfinishedUpdate.h"

#include <algorithm>

namespace update {

namespace {

constexpr const char* kUpdateLog = "qv7_update_log.txt";

// A serial number the readout really gave (the field starts as "0").
bool knownSerial(const std::string& serial) { return !serial.empty() && serial != "0" && serial != "-9999"; }

}  // namespace

std::string Qv7Updater::controllerWriteLine() const
{
    switch (controllerWrite) {
    case ControllerWrite::NotTried: break;
    case ControllerWrite::Written: return "The controller firmware was written (avrdude reported success).";
    case ControllerWrite::NotWritten: return "The controller firmware was not written (avrdude failed).";
    case ControllerWrite::BootloaderSilent:
        return "The controller firmware was not written: the bootloader of QV7 never answered.";
    }
    return {};
}

std::vector<std::string> Qv7Updater::changeLines() const
{
    const auto& form = env_.form;
    std::vector<std::string> lines;
    const std::string firmware = form.firmwareVersion.get();
    switch (controllerWrite) {
    case ControllerWrite::Written: lines.push_back("Controller firmware: " + FirmwareBefore + " -> " + firmware); break;
    case ControllerWrite::NotWritten:
    case ControllerWrite::BootloaderSilent: lines.push_back("Controller firmware: not written, QV7 reports " + firmware); break;
    case ControllerWrite::NotTried: lines.push_back("Controller firmware: " + firmware + " (not changed)"); break;
    }
    const std::string& fpga = settings.fpga_filename;
    const bool fpgaWritten =
        utf8CharCount(fpga) > 3 && std::find(ImagesWritten.begin(), ImagesWritten.end(), fpga) != ImagesWritten.end();
    lines.push_back(fpgaWritten ? "FPGA image: " + FpgaBefore + " -> " + form.fpgaVersion.get()
                                : "FPGA image: " + form.fpgaVersion.get() + " (not changed)");
    std::string slots;
    for (const auto& name : ImagesWritten)
        if (!(fpgaWritten && name == fpga)) slots += (slots.empty() ? "" : ", ") + name;
    lines.push_back("Slot images written: " + (slots.empty() ? std::string("none") : slots));
    if (controllerWrite == ControllerWrite::NotTried)
        lines.push_back("Settings: kept on QV7 (no controller firmware update)");
    else
        lines.push_back(settingsNotRestored ? "Settings: not restored" : "Settings: restored");
    return lines;
}

std::vector<std::string> Qv7Updater::fileLines(const std::string& logPath) const
{
    std::vector<std::string> lines;
    if (!logPath.empty()) lines.push_back("Update log: " + logPath);
    if (!lastBackupPath.empty()) lines.push_back("Settings backup: " + lastBackupPath);
    return lines;
}

void Qv7Updater::recordEarlyEnd(const std::string& how)
{
    // Every update leaves its log, an early end too: Connect clears the
    // console, the file keeps what happened.
    try {
        lastUpdateLogPath = saveConsoleAs(kUpdateLog);
    } catch (const platform::FileError&) {
        // The end is what the user hears of, also when no folder takes the log.
    }
    const auto stage = overall_.lastStage();
    const std::string serial = env_.form.serialNumber.get();
    if (!stage || !stageWritesBoard(*stage) || recordDir().empty() || !knownSerial(serial)) return;
    try {
        writeUnfinishedUpdate(recordDir(), {serial, stageName(*stage), !settingsNotRestored,
                                            settingsNotRestored ? lastBackupPath : std::string{}, how});
    } catch (const platform::FileError& e) {
        addLine(std::string("##### Warning: The unfinished update could not be recorded: ") + e.what());
    }
}

void Qv7Updater::announceUnfinishedUpdate()
{
    const std::string serial = env_.form.serialNumber.get();
    if (recordDir().empty() || !knownSerial(serial)) return;
    auto record = readUnfinishedUpdate(recordDir(), serial);
    if (!record) return;
    // A backup restored since (Connect's offer, restore-settings) has served.
    if (!record->settingsRestored && !record->backup.empty() && unusedBackupForBoard() != record->backup) {
        record->settingsRestored = true;
        record->backup.clear();
    }
    const std::vector<std::string> lines = unfinishedUpdateLines(*record);
    std::string text;
    for (const auto& line : lines) {
        addLine("##### " + line);
        text += (text.empty() ? "" : "\r") + line;
    }
    env_.prompts.messageBox(BoxKind::Warning, BoxButtons::Ok, text);
}

}  // namespace update
