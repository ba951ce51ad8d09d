// What a restore of the owner's settings left on the board, value by value
// and the name: how a written value read back, the verdict by which a
// settings backup may be marked restored, and the console lines that name
// what did not come back. Plain values; no board access.
#pragma once

#include "release/UserName.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace update {

// How a value written to the board read back, when not as written.
enum class ReadBack {
    Differs,         // a number that differs (after the rewrites, not the firmware's choice)
    Noise,           // replies that could not be read or did not agree; or the board was lost
    FirmwareChoice,  // the same other number after the write and each rewrite, two agreeing
                     // read-backs each time: the firmware keeps it so (a clamp)
    Absent,          // no byte to two queries while 253 answers: not on this firmware
};

// A setting that did not arrive on the board as written.
struct SettingMismatch {
    int number;
    std::int32_t wanted;
    std::optional<std::int32_t> onBoard;  // none: the board gave no usable value
    ReadBack how = ReadBack::Differs;
    // The firmware's choice and an absent parameter leave nothing that a
    // rewrite could change: they count as back.
    bool countsAsBack() const { return how == ReadBack::FirmwareChoice || how == ReadBack::Absent; }
};

// Rewrites of a setting that read back as another number: the firmware's
// choice is the same other number after the write and each rewrite (two
// writes in a row can both be lost on a noisy line; three cannot pass).
inline constexpr int kChoiceRewrites = 2;

// What a restore left on the board, value by value and the name: the
// verdict by which a backup may be marked restored. A value counts as back
// when it read back as written, as the firmware's choice, or as absent
// from the new firmware; noise and a differing number never do.
struct RestoreVerdict {
    bool ran = false;                      // every ticked group was written and read back
    std::size_t checked = 0;               // values written or read equal
    std::vector<SettingMismatch> notBack;  // Differs, Noise
    std::vector<SettingMismatch> kept;     // FirmwareChoice, Absent
    std::optional<bool> nameBack;          // none: no name was written
    bool valuesBack() const { return ran && notBack.empty(); }
    bool allBack() const { return valuesBack() && nameBack.value_or(true); }
};

// "##### Error: Parameter <n> should be <wanted>, QV7 holds <value>".
std::string mismatchLine(const SettingMismatch& m);
// "##### Warning: Parameter <n> written as <wanted>, QV7 keeps <value>": a
// value the firmware keeps at its own (clamped) value after a rewrite.
std::string keptValueLine(const SettingMismatch& m);

// The console line after settings were written back: "12 preset values
// written, 500 already matched" (`what` names the group, "" for none; the
// matched part only when the values were read first).
std::string writeBackLine(const std::string& what, std::size_t written, std::size_t matched, bool readFirst);

// What restoring a settings backup achieved.
struct BackupRestoreResult {
    std::string path;                       // the backup restored
    std::size_t valuesWritten = 0;
    std::size_t valuesMatched = 0;          // read equal first, not written (RestoreMode::Changed)
    std::vector<SettingMismatch> differing; // values that gave no usable read-back
    std::vector<SettingMismatch> kept;      // values the board keeps at its own value
    std::string nameOnBoard;                // the user name read back
    bool nameMatches = false;
    // A damaged backup: only what could be read of it was written; the rest
    // of the owner's settings is not known, so the backup is never called
    // restored.
    bool partial = false;
    bool allMatch() const { return differing.empty() && nameMatches && !partial; }
};

// A user name written to the board and read back through query 9990.
struct UserNameStore {
    release::NameReadBack verdict = release::NameReadBack::Different;
    std::optional<std::string> onBoard;  // the name read back; none: no reply
};

}  // namespace update
