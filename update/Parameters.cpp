// Parameter preservation: the user's organ settings, presets and MIDI CCs
// read before the controller update and written back after it, the
// configuration's parameter section, and the factory defaults.
#include "update/Qv7Updater.h"

#include "update/ParameterSection.h"

namespace update {

namespace {

// Replies end with the board's CR; a console line shows them without it.
std::string withoutFinalCr(std::string reply)
{
    if (!reply.empty() && reply.back() == '\r') reply.pop_back();
    return reply;
}

}  // namespace

void Qv7Updater::readParameters()
{
    auto& com = env_.com;
    OrganParams.fill(kNoValue);
    if (!proceed()) return;

    setProgressMax(99);
    addLine("Read organ data...");
    for (int p = 29; p <= 99; ++p) {
        setProgress(p);
        const std::int32_t v = com.queryInt(kOrganFirst + p);
        if (v < 0) break;  // the first silent parameter ends the organ group
        OrganParams[static_cast<std::size_t>(p)] = v;
        markBusy();
    }
    setProgress(0);

    if (!proceed()) return;
    if (env_.form.restorePresets.get()) {
        setProgressMax(511);
        addLine("Read preset data...");
        for (int i = 0; i < kPresetCount; ++i) {
            setProgress(i);
            PresetParams[static_cast<std::size_t>(i)] = com.queryInt(kPresetFirst + i);
            markBusy();
        }
        setProgress(0);
    }

    if (!proceed()) return;
    if (env_.form.restoreMidi.get()) {
        setProgressMax(127);
        addLine("Read MIDI CC data...");
        for (int i = 0; i < kMidiCcCount; ++i) {
            setProgress(i);
            MidiCcParams[static_cast<std::size_t>(i)] = com.queryInt(kMidiCcFirst + i);
            markBusy();
        }
        setProgress(0);
    }
}

void Qv7Updater::restoreParameters()
{
    auto& com = env_.com;
    if (!proceed()) return;
    if (env_.form.restoreOrgan.get()) {
        setProgressMax(84);
        addLine("Restore organ data...");
        for (int p = 1; p < kOrganCount; ++p) {
            setProgress(p);
            markBusy();
            const std::int32_t v = OrganParams[static_cast<std::size_t>(p)];
            if (v >= 0) com.writeParam(kOrganFirst + p, v, true);
        }
        setProgress(0);
    }

    if (!proceed()) return;
    if (env_.form.restorePresets.get()) {
        setProgressMax(512);
        addLine("Restore preset data...");
        for (int i = 0; i < kPresetCount; ++i) {
            setProgress(i);
            com.writeParam(kPresetFirst + i, PresetParams[static_cast<std::size_t>(i)], true);
            markBusy();
        }
        setProgress(0);
    }

    if (!proceed()) return;
    if (env_.form.restoreMidi.get()) {
        setProgressMax(127);
        addLine("Restore MIDI CC data...");
        for (int i = 0; i < kMidiCcCount; ++i) {
            setProgress(i);
            com.writeParam(kMidiCcFirst + i, MidiCcParams[static_cast<std::size_t>(i)], true);
            markBusy();
        }
        setProgress(0);
    }
}

void Qv7Updater::updateParameterSection()
{
    auto& com = env_.com;
    if (!proceed()) return;
    addLine("Updating Parameters...");

    // Only lines that passed the section's rules go to the board, and only
    // when all of them did (the release check refuses such a release before
    // the update starts; this holds when the stage runs on its own too).
    const ParameterSection section = readParameterSection(configLines.lines());
    if (!section.problems.empty()) {
        for (const auto& p : section.problems)
            addLine("##### Error: Parameter section line " + std::to_string(p.line) + ": " + p.what);
        addLine("##### Error: Parameter section not sent");
        env_.tally.add(board::ErrorKind::FileErr);
        return;
    }

    for (const ParameterEntry& entry : section.entries) {
        if (entry.value) {
            if (com.Connected) {
                com.sendCommand("wen=1!", 200);
                const std::string reply = com.sendCommand(entry.text() + "!", 1000);
                addLine(entry.text() + " [updated] " + withoutFinalCr(reply));
            }
        } else if (entry.number < kOrganFirst || entry.number >= kOrganFirst + kOrganCount) {
            // Only organ parameters are saved before an update.
            addLine("##### Warning: Parameter " + std::to_string(entry.number) + " has no saved value, not restored");
        } else {
            const std::int32_t v = OrganParams[static_cast<std::size_t>(entry.number - kOrganFirst)];
            if (v >= 0 && com.Connected) {
                const std::string reply = com.writeParam(entry.number, v, true);
                addLine(std::to_string(entry.number) + "=" + std::to_string(v) + " [restored] " + withoutFinalCr(reply));
            }
        }
        if (!proceed()) break;
    }
}

void Qv7Updater::saveFactoryDefaults()
{
    auto& com = env_.com;
    if (!proceed()) return;
    if (BoardFirmwareVersion < 3.805) {
        addLine("Firmware does not support Factory Defaults");
        return;
    }
    markBusy();
    com.sendCommand("SFX 1=9!", 1000);
    const std::string confirmation = com.readLine(500);
    if (confirmation != board::NoValue) {
        addLine("Current configuration saved to Factory Defaults");
    } else {
        env_.tally.add(board::ErrorKind::VersionErr);
        addLine("##### Error: no board/user info found, EEPROM not initialized!");
    }
}

}  // namespace update
