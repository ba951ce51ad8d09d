/*
 * Turns the recorded end of an update into English sentences, with no state of its own: each
 * function works only from its argument. The controller result selects the wording, both for the
 * full sentence with its advice and for the short list of changes. The next-step list decides
 * whether that result went wrong and, if so, reuses the full sentence.
 */
#include "update/EndState.h"

namespace update {

const char* carriedText(Carried c)
{
    switch (c) {
    case Carried::Yes: return "carried";
    case Carried::Unticked: return "not carried (unticked)";
    case Carried::Failed: return "not carried (failed)";
    case Carried::KeptOnBoard: return "kept on QV7";
    }
    // Reached only by a value outside the enumerators. With no default label above, a compiler can
    // warn when a new Carried value has no case.
    return "";
}

// Spelled out separately from carriedText, so rewording the owner's text leaves the --json values
// unchanged.
const char* carriedName(Carried c)
{
    switch (c) {
    case Carried::Yes: return "carried";
    case Carried::Unticked: return "not-carried-unticked";
    case Carried::Failed: return "not-carried-failed";
    case Carried::KeptOnBoard: return "kept";
    }
    return "";
}

namespace {

// Gives a whole sentence with its full stop either way; callers add the spaces around it.
std::string settingsAreIn(const std::string& backup)
{
    return backup.empty() ? "No settings backup was written." : "Your settings are in " + backup + ".";
}

constexpr const char* kNothingChanged =
    "The controller firmware was not written, QV7 still has its old firmware and settings: switch QV7 off and on, "
    "then repeat the update.";

}  // namespace

std::string controllerEndLine(const UpdateEndState& end)
{
    switch (end.controller) {
    case ControllerWrite::NotTried: return {};
    case ControllerWrite::Written:
        // A failed run can still have verified everything, so controllerFailed changes the wording
        // here and in no other case.
        return end.controllerFailed ? "The controller firmware was written and verified, but AVRdude reported a failure."
                                    : "The controller firmware was written (avrdude reported success).";
    case ControllerWrite::NotWritten: return kNothingChanged;
    // The std::string is needed: two plain character pointers cannot be joined with +.
    case ControllerWrite::BootloaderSilent: return std::string("The bootloader of QV7 never answered. ") + kNothingChanged;
    case ControllerWrite::Erased:
        return "The controller firmware was erased and not completely written: QV7 has no working firmware now. " +
               settingsAreIn(end.backupPath) + " Switch QV7 off and on, then run the update again.";
    case ControllerWrite::EepromIncomplete:
        return "The controller firmware was written, its EEPROM not completely: QV7 may hold neither your settings "
               "nor the release's. " +
               settingsAreIn(end.backupPath) + " Switch QV7 off and on, then run the update again.";
    case ControllerWrite::Unknown:
        return "AVRdude left no log: whether the controller firmware was erased is not known. " +
               settingsAreIn(end.backupPath) + " Switch QV7 off and on, then run the update again.";
    }
    return {};
}

std::vector<std::string> outcomeChangeLines(const UpdateEndState& end)
{
    std::vector<std::string> lines;
    switch (end.controller) {
    case ControllerWrite::Written:
        lines.push_back("Controller firmware: " + end.firmwareBefore + " -> " + end.firmwareAfter);
        break;
    case ControllerWrite::NotWritten:
    case ControllerWrite::BootloaderSilent:
        lines.push_back("Controller firmware: not written, QV7 keeps " + end.firmwareBefore);
        break;
    case ControllerWrite::Erased: lines.push_back("Controller firmware: erased, not completely written"); break;
    case ControllerWrite::EepromIncomplete:
        lines.push_back("Controller firmware: written, EEPROM not completely written");
        break;
    case ControllerWrite::Unknown: lines.push_back("Controller firmware: not known (AVRdude left no log)"); break;
    // Prints firmwareAfter although nothing was written, so that field must be filled here too or
    // the version is blank.
    case ControllerWrite::NotTried: lines.push_back("Controller firmware: " + end.firmwareAfter + " (not changed)"); break;
    }
    lines.push_back(end.fpgaWritten ? "FPGA image: " + end.fpgaBefore + " -> " + end.fpgaAfter
                                    : "FPGA image: " + end.fpgaAfter + " (not changed)");
    std::string slots;
    // The separator goes before every name but the first: "a" and "b" give "a, b".
    for (const auto& name : end.slotImagesWritten) slots += (slots.empty() ? "" : ", ") + name;
    lines.push_back("Slot images written: " + (slots.empty() ? std::string("none") : slots));
    // One line stands for all groups here, and end.groups is not read. After NotWritten the groups
    // are still listed one by one, by default as "Presets: kept on QV7".
    if (end.controller == ControllerWrite::NotTried) {
        lines.push_back("Settings: kept on QV7 (no controller firmware update)");
        return lines;
    }
    for (const SettingsGroupEnd& g : end.groups) lines.push_back(g.title + ": " + carriedText(g.carried));
    return lines;
}

std::vector<std::string> nextStepLines(const UpdateEndState& end)
{
    std::vector<std::string> lines;
    // Written with controllerFailed set counts as wrong; Written without it does not. NotTried is
    // ruled out first, whatever the flag says, which also keeps controllerEndLine's empty string
    // out of the list.
    const bool controllerWrong = end.controller != ControllerWrite::NotTried &&
                                 (end.controllerFailed || end.controller != ControllerWrite::Written);
    if (controllerWrong) lines.push_back(controllerEndLine(end));
    return lines;
}

}  // namespace update
