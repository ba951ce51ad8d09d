// Reading one of the owner's settings (organ, preset or MIDI CC parameter),
// and the FPGA status 9910, so that the value that arrives is the board's.
// A reply is read as the board protocol's intOfReply reads it: the number
// after the first "=" up to a blank or the final CR; a reply without "="
// carries no value. Nothing else of its wording counts, except that a reply
// which names another parameter (or another command, "wen=1 ...") before
// its "=" is a late reply to an earlier line. After a late or unusable line
// the rest of the attempt's time is spent reading on, since the reply to
// the query may follow it; only then is the parameter asked again. Leading control characters
// and blanks (an LF left over from a CR LF line end) are skipped.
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
// A value that decides something (a backup, the update) is read until two
// reads agree, at most this many times: one flipped bit on the line then
// shows as a disagreement instead of a wrong value.
inline constexpr int kAgreeReads = 4;

struct SettingReply {
    enum class Kind {
        Value,    // `value` holds the board's value for the parameter asked
        Late,     // the reply names another parameter: an earlier query's answer
        Unusable, // no whole number where the value stands
        Silent,   // the time-out text: nothing came in time
    };
    Kind kind = Kind::Silent;
    std::int32_t value = 0;
};

// A reply as a console line shows it: without the board's final CR.
std::string withoutFinalCr(std::string reply);

// How `reply` (as the line protocol collected it) answers a query of `n`.
SettingReply settingReplyOf(int n, const std::string& reply);

// The parameter a write's reply names before its "=" when that is not `n`:
// a digit of the write flipped on the line may have stored the value under
// that number. None when the reply names `n`, names nothing, or is no echo.
std::optional<int> writeLandedElsewhere(int n, const std::string& reply);

struct SettingRead {
    enum class Status {
        Value,    // `value` holds the board's value
        Silent,   // no attempt got any reply in time (late replies count as none)
        Garbled,  // replies came, none of them usable
        Disagreed,  // readSettingAgreed: values came, no two the same
    };
    Status status = Status::Silent;
    std::int32_t value = 0;
    std::string lastReply;  // the last unusable reply (for messages), CR removed;
                            // Disagreed: the values read, "85, 95, 87"
};

// Queries parameter `n` (500 ms per attempt) until a usable reply arrives,
// at most `attempts` times.
SettingRead readSetting(board::qv7_com& com, int n, int attempts = kSettingQueryAttempts);

// readSetting until two of its values agree, at most kAgreeReads times. The
// first read without a value answers as it came (Silent, Garbled: nothing
// to agree on); once a value came, a read without one counts as a read
// that did not agree. Disagreed when no two of the reads gave one value.
SettingRead readSettingAgreed(board::qv7_com& com, int n, int attempts = kSettingQueryAttempts);

// A readout query (board identity: 254, 3, 9952, 9990, 9900) asked until
// two replies are the same text, at most kAgreeReads times; a time-out
// counts as a read. Replies are compared without the control characters
// and blanks before them (an LF left over from a CR LF line end).
struct AgreedReply {
    enum class Status {
        Agreed,     // `reply` came twice
        Silent,     // no reply in time at all; `reply` is the time-out text
        Disagreed,  // replies came, no two the same; `reply` is the last one
    };
    Status status = Status::Silent;
    std::string reply;
};
AgreedReply readAgreedReply(board::qv7_com& com, int n, std::int64_t timeoutMs);

}  // namespace update
