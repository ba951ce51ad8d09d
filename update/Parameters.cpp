// Parameter preservation: the user's organ settings, presets and MIDI CCs
// read before the controller update and written back after it, the
// configuration's parameter section, and the factory defaults.
#include "update/Qv7Updater.h"

#include "platform/Errors.h"

#include <cctype>
#include <charconv>

namespace update {

namespace {

// Replies end with the board's CR; a console line shows them without it.
std::string withoutFinalCr(std::string reply)
{
    if (!reply.empty() && reply.back() == '\r') reply.pop_back();
    return reply;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A parameter name of a "?" line as a signed decimal integer (surrounding
// blanks allowed, as the runtime's conversion allows them).
std::int32_t parameterNumber(const std::string& name)
{
    std::size_t b = 0, e = name.size();
    while (b < e && name[b] == ' ') ++b;
    while (e > b && name[e - 1] == ' ') --e;
    std::size_t start = b;
    if (start < e && name[start] == '+') ++start;  // from_chars takes "-" only
    std::int32_t value = 0;
    const char* first = name.data() + start;
    const char* end = name.data() + e;
    const auto [ptr, ec] = std::from_chars(first, end, value);
    if (start == e || ec != std::errc{} || ptr != end || (start > b && *first == '-'))
        throw platform::ConversionError("'" + name + "' is not a valid integer value");
    return value;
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

    const auto& lines = configLines.lines();
    std::size_t header = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto eq = lines[i].find('=');
        // The header line needs its "=": "[Parameters]" alone has no name.
        if (eq != std::string::npos && equalsIgnoringCase(lines[i].substr(0, eq), "[Parameters]")) {
            header = i;
            break;
        }
    }
    if (header + 1 >= lines.size()) return;

    for (std::size_t i = header + 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const auto eq = line.find('=');
        const bool skip = line.empty() || static_cast<unsigned char>(line[0]) < '0' || eq == std::string::npos;
        if (!skip) {
            const std::string name = line.substr(0, eq);
            const std::string value = line.substr(eq + 1);
            if (value != "?") {
                if (com.Connected) {
                    com.sendCommand("wen=1!", 200);
                    const std::string reply = com.sendCommand(line + "!", 1000);
                    addLine(line + " [updated] " + withoutFinalCr(reply));
                }
            } else {
                const std::int32_t n = parameterNumber(name);
                if (n < kOrganFirst || n >= kOrganFirst + kOrganCount) {
                    // Only organ parameters are saved before an update.
                    addLine("##### Warning: Parameter " + name + " has no saved value, not restored");
                } else {
                    const std::int32_t v = OrganParams[static_cast<std::size_t>(n - kOrganFirst)];
                    if (v >= 0 && com.Connected) {
                        const std::string reply = com.writeParam(n, v, true);
                        addLine(name + "=" + std::to_string(v) + " [restored] " + withoutFinalCr(reply));
                    }
                }
            }
        }
        if (line == "[End]" || !proceed()) break;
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
