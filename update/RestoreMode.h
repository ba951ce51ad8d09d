// How the owner's settings go back to the board after the controller update
// (and with restore-settings): every value written, or each value read first
// and only those written that the board does not already hold.
#pragma once

#include <optional>
#include <string>

namespace update {

enum class RestoreMode {
    // Each value is read first (the settings query with its attempts); only
    // values that differ, or give no usable reply, are written and read back.
    Changed,
    // Every value is written with write enable, then read back.
    All,
};

// "changed" or "all", as --restore-mode takes them.
inline const char* restoreModeName(RestoreMode mode) { return mode == RestoreMode::All ? "all" : "changed"; }

// The mode `name` stands for; none for any other text.
inline std::optional<RestoreMode> restoreModeNamed(const std::string& name)
{
    if (name == "changed") return RestoreMode::Changed;
    if (name == "all") return RestoreMode::All;
    return std::nullopt;
}

}  // namespace update
