// Reading one of the owner's settings (organ, preset or MIDI CC parameter)
// so that the value that arrives is the board's: the reply must name the
// queried parameter and carry a whole number, else the query is asked again.
// Liveness and identity queries keep their own rules (qv7_com, Readout).
//
// Thread: the window thread. Never throws for a garbled or missing reply.
#pragma once

#include "board/qv7_com.h"

#include <cstdint>
#include <optional>
#include <string>

namespace update {

// A query is asked once and again up to 3 more times.
inline constexpr int kSettingQueryAttempts = 4;

// The value of `reply` when it is "<n>=<value>" followed by the board's CR,
// or by a blank and more text; nullopt for a reply that names another
// parameter, carries no whole number, or is the time-out text.
std::optional<std::int32_t> settingValueOfReply(int n, const std::string& reply);

struct SettingRead {
    enum class Status {
        Value,    // `value` holds the board's value
        Silent,   // no attempt got any reply in time
        Garbled,  // replies came, none of them usable
    };
    Status status = Status::Silent;
    std::int32_t value = 0;
    std::string lastReply;  // the last unusable reply (for messages), CR removed
};

// Queries parameter `n` (500 ms per attempt) until a usable reply arrives,
// at most kSettingQueryAttempts times.
SettingRead readSetting(board::qv7_com& com, int n);

}  // namespace update
