// Parameter preservation: the user's organ settings, presets and MIDI CCs
// read before the controller update and written back after it, the
// configuration's parameter section, and the factory defaults.
#include "update/Qv7Updater.h"

#include "form/BoardWriting.h"
#include "release/ParameterSection.h"
#include "platform/Errors.h"
#include "update/SettingsQuery.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace update {

namespace {

// Values that differ after the first read-back are written again this often;
// one that still reads back different is the firmware's own decision.
constexpr int kRewriteRounds = 1;

// Reading a value first costs about a tenth of what an enabled write and its
// read-back cost, so it pays while more than about one value in ten already
// matches. After this many values in a row that had to be written, the next
// ones are written without reading first, and one in kProbeEvery is still
// read to notice when the board holds the backup's values again.
constexpr int kDifferingRun = 8;
constexpr int kProbeEvery = 8;
// Reads and writes timed before their costs are compared.
constexpr int kCostSamples = 4;

// "N=V" with N decimal digits and V a decimal integer (a sign allowed):
// a write whose value can be read back.
std::optional<std::pair<int, std::int32_t>> numericWrite(const std::string& text)
{
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    int n = 0;
    std::int32_t v = 0;
    const char* nameEnd = text.data() + eq;
    const auto [np, nec] = std::from_chars(text.data(), nameEnd, n);
    if (nec != std::errc{} || np != nameEnd || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
    std::string value = text.substr(eq + 1);
    if (!value.empty() && value[0] == '+') value.erase(0, 1);
    if (value.empty() || value[0] == '+') return std::nullopt;
    const auto [vp, vec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (vec != std::errc{} || vp != value.data() + value.size()) return std::nullopt;
    return std::make_pair(n, v);
}

// The console's error line for a setting that could not be read before the
// controller update; answers false for readParameters.
bool settingNotRead(Qv7Updater& u, int n, const SettingRead& r)
{
    std::string why = r.status == SettingRead::Status::Silent ? "no reply" : "reply \"" + r.lastReply + "\" not readable";
    if (r.status == SettingRead::Status::Disagreed)
        why = "no two reads agree: " + r.lastReply + ", " + std::to_string(kAgreeReads) + " reads";
    u.setProgress(0);
    u.addLine("##### Error: Parameter " + std::to_string(n) + " could not be read (" + why + ")");
    return false;
}

}  // namespace

std::string writeBackLine(const std::string& what, std::size_t written, std::size_t matched, bool readFirst)
{
    std::string line = std::to_string(written) + (what.empty() ? "" : " " + what) +
                       (written == 1 ? " value" : " values") + " written";
    if (readFirst) line += ", " + std::to_string(matched) + " already matched";
    return line;
}

std::string keptValueLine(const SettingMismatch& m)
{
    return "##### Warning: Parameter " + std::to_string(m.number) + " written as " + std::to_string(m.wanted) +
           ", QV7 keeps " + (m.onBoard ? std::to_string(*m.onBoard) : std::string("no value"));
}

std::string mismatchLine(const SettingMismatch& m)
{
    return "##### Error: Parameter " + std::to_string(m.number) + " should be " + std::to_string(m.wanted) +
           ", QV7 holds " + (m.onBoard ? std::to_string(*m.onBoard) : std::string("no readable value"));
}

void Qv7Updater::noteAbsentSettings(int from, int to)
{
    const std::string which = from == to ? "Parameter " + std::to_string(from) + " gives"
                                          : "Parameters " + std::to_string(from) + "-" + std::to_string(to) + " give";
    addLine("##### Warning: " + which + " no reply: not on this firmware, left out of the backup and the restore");
}

bool Qv7Updater::readParameters()
{
    auto& com = env_.com;
    OrganParams.fill(kNoValue);
    AbsentSettings.clear();
    if (!proceed()) return true;

    setProgressMax(99);
    addLine("Read organ data...");
    for (int p = 29; p <= 99; ++p) {
        setProgress(p);
        // Read until two reads agree: a value goes into the backup.
        const SettingRead r = readSettingAgreed(com, kOrganFirst + p);
        if (r.noise()) return settingNotRead(*this, kOrganFirst + p, r);
        if (r.status == SettingRead::Status::Silent) {
            // A firmware with fewer organ parameters leaves the rest
            // unanswered; a board that answers nothing at all is gone.
            if (!pingBoard(3)) return settingNotRead(*this, kOrganFirst + p, r);
            break;
        }
        if (r.value < 0) break;  // the first parameter without a value ends the organ group
        OrganParams[static_cast<std::size_t>(p)] = r.value;
        markBusy();
    }
    setProgress(0);

    const auto readGroup = [&](const char* line, int first, auto& values, int progressMax) {
        setProgressMax(progressMax);
        addLine(line);
        const int count = static_cast<int>(values.size());
        int absentFrom = -1;  // first parameter of the current run without reply
        for (int i = 0; i < count; ++i) {
            setProgress(i);
            const int n = first + i;
            // Right after a parameter without reply, fewer attempts: the
            // firmware most likely lacks a whole range.
            const SettingRead r = readSettingAgreed(com, n);
            // A reply that arrived but cannot be read is noise, never absence:
            // nothing has been sent yet, and nothing will be.
            if (r.noise()) return settingNotRead(*this, n, r);
            if (r.status == SettingRead::Status::Value) {
                if (absentFrom >= 0) noteAbsentSettings(absentFrom, n - 1);
                absentFrom = -1;
                values[static_cast<std::size_t>(i)] = r.value;
            } else {
                // No byte at all to two queries while the board still answers
                // its liveness query: this firmware has no such parameter. The
                // liveness test runs at the start of a run and every 16
                // parameters.
                const int runLength = absentFrom < 0 ? 0 : n - absentFrom;
                if (runLength % 16 == 0 && !pingBoard(3)) return settingNotRead(*this, n, r);
                if (absentFrom < 0) absentFrom = n;
                AbsentSettings.insert(n);
            }
            markBusy();
        }
        if (absentFrom >= 0) {
            if (!pingBoard(3)) return settingNotRead(*this, first + count - 1, SettingRead{});
            noteAbsentSettings(absentFrom, first + count - 1);
        }
        setProgress(0);
        return true;
    };
    if (!proceed()) return true;
    if (env_.form.restorePresets.get() && !readGroup("Read preset data...", kPresetFirst, PresetParams, 511))
        return false;
    if (!proceed()) return true;
    if (env_.form.restoreMidi.get() && !readGroup("Read MIDI CC data...", kMidiCcFirst, MidiCcParams, 127))
        return false;
    return true;
}

Qv7Updater::WriteBackCount Qv7Updater::writeBackSettings(const std::vector<std::pair<int, std::int32_t>>& values,
                                                         std::vector<std::pair<int, std::int32_t>>& written,
                                                         const std::function<void(std::size_t)>& before)
{
    const form::BoardWriting writing(env_.form);  // also a restore outside an update
    auto& com = env_.com;
    WriteBackCount count;
    int differingRun = 0;  // values in a row written (read different, unreadable, or not read)
    bool boardLost = false;
    // What a read and a write cost on this board, measured as they happen:
    // where a read costs more than a write, reading first cannot pay.
    auto& clock = com.clock();
    platform::Millis readTime{0}, writeTime{0};
    int reads = 0, writes = 0;
    const auto readsCostMore = [&] {
        return reads >= kCostSamples && writes >= kCostSamples && readTime / reads > writeTime / writes;
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto [n, v] = values[i];
        if (before) before(i);
        markBusy();
        bool write = true;
        if (restoreMode == RestoreMode::Changed && !boardLost && !readsCostMore()) {
            const int pastRun = differingRun - kDifferingRun;
            if (pastRun < 0 || pastRun % kProbeEvery == kProbeEvery - 1) {
                const auto readStart = clock.now();
                const SettingRead r = readSetting(com, n);
                readTime += clock.now() - readStart;
                ++reads;
                // A match is read twice: one flipped digit must not make a
                // value look restored that the board holds differently.
                if (r.status == SettingRead::Status::Value && r.value == v) {
                    const SettingRead again = readSetting(com, n);
                    write = again.status != SettingRead::Status::Value || again.value != v;
                }
                // A value that cannot be known equal is written; a board that
                // answers nothing any more is not asked for every value.
                else if (r.status == SettingRead::Status::Silent) {
                    if (!pingBoard(3)) {
                        boardLost = true;
                    } else {
                        count.absent.push_back({n, v, std::nullopt, ReadBack::Absent});
                        continue;
                    }
                }
            }
        }
        if (write) {
            const auto writeStart = clock.now();
            const std::string reply = com.writeParam(n, v, true);
            writeTime += clock.now() - writeStart;
            ++writes;
            written.emplace_back(n, v);
            landedElsewhere(n, reply, values, written);
            ++count.written;
            ++differingRun;
        } else {
            ++count.matched;
            differingRun = 0;
        }
    }
    return count;
}

void Qv7Updater::landedElsewhere(int n, const std::string& reply,
                                 const std::vector<std::pair<int, std::int32_t>>& values,
                                 std::vector<std::pair<int, std::int32_t>>& written)
{
    const std::optional<int> m = writeLandedElsewhere(n, reply);
    if (!m) return;
    // One of ours: it is read back and written again with the rest.
    const auto own = std::find_if(values.begin(), values.end(), [&](const auto& e) { return e.first == *m; });
    if (own != values.end()) {
        written.push_back(*own);
        return;
    }
    addLine("##### Warning: The write of parameter " + std::to_string(n) + " was answered for parameter " +
            std::to_string(*m) + " (\"" + withoutFinalCr(reply) + "\"): Parameter " + std::to_string(*m) +
            " may have been changed, check it");
    env_.tally.addMinor(board::ErrorKind::SyncErr);
}

void Qv7Updater::restoreParameters()
{
    const form::BoardWriting writing(env_.form);  // the settings go into the EEPROM
    RestoreVerified = false;
    RestoreMismatches.clear();
    restoreVerdict = RestoreVerdict{};
    const bool readFirst = restoreMode == RestoreMode::Changed;

    // The ticked groups' values to restore, with their progress positions.
    struct Group {
        const char* line;
        const char* what;
        int progressMax;
        std::vector<std::pair<int, std::int32_t>> values;
        std::vector<int> positions;
    };
    std::vector<Group> groups;
    const auto& form = env_.form;
    if (form.restoreOrgan.get()) {
        Group g{"Restore organ data...", "organ", 84, {}, {}};
        for (int p = 1; p < kOrganCount; ++p) {
            const std::int32_t v = OrganParams[static_cast<std::size_t>(p)];
            if (v < 0) continue;
            g.values.emplace_back(kOrganFirst + p, v);
            g.positions.push_back(p);
        }
        groups.push_back(std::move(g));
    }
    const auto addGroup = [&](bool ticked, const char* line, const char* what, int progressMax, int first,
                              const auto& params) {
        if (!ticked) return;
        Group g{line, what, progressMax, {}, {}};
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int n = first + static_cast<int>(i);
            if (AbsentSettings.count(n)) continue;
            g.values.emplace_back(n, params[i]);
            g.positions.push_back(static_cast<int>(i));
        }
        groups.push_back(std::move(g));
    };
    addGroup(form.restorePresets.get(), "Restore preset data...", "preset", 512, kPresetFirst, PresetParams);
    addGroup(form.restoreMidi.get(), "Restore MIDI CC data...", "MIDI CC", 127, kMidiCcFirst, MidiCcParams);
    int total = 0;
    for (const Group& g : groups) total += static_cast<int>(g.values.size());

    std::vector<std::pair<int, std::int32_t>> written;
    std::vector<SettingMismatch> absent;
    std::size_t matched = 0;
    int checked = 0;  // values of all groups handled so far
    if (!proceed()) return;
    for (const Group& g : groups) {
        if (!proceed()) return;
        setProgressMax(g.progressMax);
        addLine(g.line);
        const WriteBackCount count = writeBackSettings(g.values, written, [&](std::size_t i) {
            setProgress(g.positions[i]);
            if (readFirst) overall_.settingsRestoreProgress(checked + static_cast<int>(i),
                                                            static_cast<int>(written.size()), total);
        });
        checked += static_cast<int>(g.values.size());
        matched += count.matched;
        absent.insert(absent.end(), count.absent.begin(), count.absent.end());
        setProgress(0);
        addLine(writeBackLine(g.what, count.written, count.matched, readFirst));
    }
    if (readFirst) overall_.settingsRestoreProgress(total, static_cast<int>(written.size()), total);

    restoreVerdict.checked = written.size() + matched;
    if (written.empty()) {
        if (matched > 0) addLine("All " + std::to_string(matched) + " values to restore already matched, none written");
        RestoreMismatches = absent;
        restoreVerdict.kept = absent;
        noteKeptSettings(absent);
        RestoreVerified = true;
        restoreVerdict.ran = true;
        return;
    }
    addLine("Verify restored data...");
    RestoreMismatches = verifySettings(written);
    RestoreMismatches.insert(RestoreMismatches.end(), absent.begin(), absent.end());
    std::sort(RestoreMismatches.begin(), RestoreMismatches.end(),
              [](const auto& a, const auto& b) { return a.number < b.number; });
    restoreVerdict.ran = true;
    for (const SettingMismatch& m : RestoreMismatches)
        (m.countsAsBack() ? restoreVerdict.kept : restoreVerdict.notBack).push_back(m);
    if (RestoreMismatches.empty()) {
        addLine("All " + std::to_string(written.size()) + " restored values verified");
        RestoreVerified = true;
        return;
    }
    // The firmware's choice and parameters the new firmware lacks are told,
    // no error; a value that reads back as noise or another number is not
    // known to be on the board: severe, and the backup keeps it.
    noteKeptSettings(restoreVerdict.kept);
    for (const SettingMismatch& m : restoreVerdict.notBack) {
        addLine(mismatchLine(m));
        env_.tally.add(board::ErrorKind::ComErr);
    }
    if (restoreVerdict.notBack.empty()) {
        addLine("All " + std::to_string(written.size()) + " restored values read back; QV7 keeps " +
                std::to_string(restoreVerdict.kept.size()) + " of them its own way");
        RestoreVerified = true;
        return;
    }
    addLine("##### Error: " + std::to_string(restoreVerdict.notBack.size()) +
            " restored value(s) could not be confirmed on QV7. The values read before the update are in the backup " +
            (lastBackupPath.empty() ? std::string("(none written)") : lastBackupPath));
}

void Qv7Updater::noteKeptSettings(const std::vector<SettingMismatch>& kept, bool fromBackup)
{
    int absentFrom = -1, absentTo = -1;
    const auto flushAbsent = [&] {
        if (absentFrom < 0) return;
        const std::string which = absentFrom == absentTo
                                      ? "Parameter " + std::to_string(absentFrom) + " gives"
                                      : "Parameters " + std::to_string(absentFrom) + "-" + std::to_string(absentTo) + " give";
        addLine("##### Warning: " + which +
                (fromBackup ? " no reply after the update: not on this firmware, kept in the backup"
                            : " no reply, not read back"));
        absentFrom = absentTo = -1;
    };
    for (const SettingMismatch& m : kept) {
        if (m.how == ReadBack::Absent) {
            if (absentFrom >= 0 && m.number == absentTo + 1) {
                absentTo = m.number;
                continue;
            }
            flushAbsent();
            absentFrom = absentTo = m.number;
            continue;
        }
        flushAbsent();
        addLine(keptValueLine(m));
    }
    flushAbsent();
}

std::vector<SettingMismatch> Qv7Updater::verifySettings(const std::vector<std::pair<int, std::int32_t>>& written,
                                                        int rewrites)
{
    auto& com = env_.com;
    std::vector<SettingMismatch> notBack;
    std::vector<SettingMismatch> differing;  // a number that differs: written again
    bool boardLost = false;
    setProgressMax(static_cast<int>(written.size()));
    for (std::size_t i = 0; i < written.size(); ++i) {
        setProgress(static_cast<int>(i));
        const auto [n, v] = written[i];
        if (boardLost) {
            notBack.push_back({n, v, std::nullopt, ReadBack::Noise});
            continue;
        }
        const SettingRead r = readSetting(com, n);
        if (r.status == SettingRead::Status::Value) {
            if (r.value != v) differing.push_back({n, v, r.value, ReadBack::Differs});
        } else if (r.status == SettingRead::Status::Silent) {
            // Silence: absent from this firmware while 253 answers; a board
            // that answers nothing any more is not asked for every value.
            if (pingBoard(3)) {
                notBack.push_back({n, v, std::nullopt, ReadBack::Absent});
            } else {
                boardLost = true;
                notBack.push_back({n, v, std::nullopt, ReadBack::Noise});
            }
        } else {
            notBack.push_back({n, v, std::nullopt, ReadBack::Noise});
        }
        markBusy();
    }
    for (SettingMismatch& m : differing) {
        if (boardLost) {
            m.how = ReadBack::Noise;
            notBack.push_back(m);
            continue;
        }
        // Written again until the board holds the value, or shows the same
        // other number after every write: the firmware's choice. Two writes
        // in a row can both be lost on a noisy line (one in a few thousand
        // values at one flipped bit in a thousand); three, all read back
        // alike, cannot pass a line error as a choice.
        SettingRead r;
        for (int rewrite = 0; rewrite < rewrites; ++rewrite) {
            markBusy();
            std::vector<std::pair<int, std::int32_t>> elsewhere;
            landedElsewhere(m.number, com.writeParam(m.number, m.wanted, true), {}, elsewhere);
            r = readSettingAgreed(com, m.number);
            if (r.status != SettingRead::Status::Value || r.value == m.wanted || r.value != m.onBoard) break;
        }
        if (r.status == SettingRead::Status::Value && r.value == m.wanted) continue;
        if (r.status != SettingRead::Status::Value) {
            notBack.push_back({m.number, m.wanted, std::nullopt, ReadBack::Noise});
            continue;
        }
        notBack.push_back({m.number, m.wanted, r.value, r.value == m.onBoard ? ReadBack::FirmwareChoice : ReadBack::Differs});
    }
    std::sort(notBack.begin(), notBack.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    setProgress(0);
    return notBack;
}

void Qv7Updater::updateParameterSection()
{
    auto& com = env_.com;
    if (!proceed()) return;
    const form::BoardWriting writing(env_.form);
    addLine("Updating Parameters...");

    // The release check refuses a section with a problem before the update
    // starts; this holds when the stage runs on its own too: none of such a
    // section goes to the board.
    const release::ParameterSection section = release::readParameterSection(configLines.lines());
    if (!section.problems.empty()) {
        for (const auto& p : section.problems)
            addLine("##### Error: Parameter section line " + std::to_string(p.line) + ": " + p.what);
        addLine("##### Error: Parameter section not sent");
        env_.tally.add(board::ErrorKind::FileErr);
        return;
    }

    // The numeric writes, last value per parameter, to be read back.
    std::vector<std::pair<int, std::int32_t>> written;
    const auto noteWritten = [&written](int n, std::int32_t v) {
        written.erase(std::remove_if(written.begin(), written.end(), [n](const auto& w) { return w.first == n; }),
                      written.end());
        written.emplace_back(n, v);
    };
    for (const release::ParameterEntry& entry : section.entries) {
        if (!entry.restore) {
            if (com.Connected) {
                com.sendCommand("wen=1!", 200);
                const std::string reply = com.sendCommand(entry.command(), 1000);
                addLine(entry.text + " [updated] " + withoutFinalCr(reply));
                if (const auto nv = numericWrite(entry.text)) {
                    noteWritten(nv->first, nv->second);
                    landedElsewhere(nv->first, reply, {}, written);
                }
            }
        } else if (entry.number < kOrganFirst || entry.number >= kOrganFirst + kOrganCount) {
            // Only organ parameters are saved before an update.
            addLine("##### Warning: Parameter " + std::to_string(entry.number) + " has no saved value, not restored");
        } else {
            const std::int32_t v = OrganParams[static_cast<std::size_t>(entry.number - kOrganFirst)];
            if (v >= 0 && com.Connected) {
                const std::string reply = com.writeParam(entry.number, v, true);
                addLine(entry.name() + "=" + std::to_string(v) + " [restored] " + withoutFinalCr(reply));
                noteWritten(entry.number, v);
                landedElsewhere(entry.number, reply, {}, written);
            }
        }
        if (!proceed()) break;
    }
    if (written.empty() || !com.Connected || !proceed()) return;

    // A line can arrive with a digit flipped, and the board's echo of it is
    // its own wording: what counts is the value read back. A difference is
    // written again; what still differs is the firmware's value (a warning,
    // minor) or gives no reply (a parameter this firmware lacks: a warning).
    addLine("Verify parameters...");
    // A line of the section is written again at most once.
    const std::vector<SettingMismatch> still = verifySettings(written, 1);
    std::vector<SettingMismatch> kept;
    for (const SettingMismatch& m : still) {
        switch (m.how) {
        case ReadBack::FirmwareChoice:
        case ReadBack::Absent: kept.push_back(m); break;
        case ReadBack::Noise:
            // A write-only parameter: its query answers nothing readable.
            addLine("##### Warning: Parameter " + std::to_string(m.number) + " gives no readable reply, not read back");
            break;
        case ReadBack::Differs:
            addLine(keptValueLine(m));
            env_.tally.addMinor(board::ErrorKind::SyncErr);
            break;
        }
    }
    noteKeptSettings(kept, false);
    if (still.empty()) addLine("All " + std::to_string(written.size()) + " parameters verified");
}

void Qv7Updater::saveFactoryDefaults()
{
    auto& com = env_.com;
    if (!proceed()) return;
    const form::BoardWriting writing(env_.form);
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
