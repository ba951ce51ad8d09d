// Reading one of the owner's settings (organ, preset or MIDI CC parameter),
// and the FPGA status 9910, through the board's reply reader
// (board/ReplyReader.h): a value, silence (two queries without any byte),
// or noise (replies that cannot be read, or reads that disagree).
//
// Thread: the window thread. Never throws for a garbled or missing reply.
#pragma once

#include "board/ReplyReader.h"
#include "board/qv7_com.h"

#include <cstdint>
#include <optional>
#include <string>

namespace update {

// Queries asked at most per read.
inline constexpr int kSettingQueryAttempts = board::kQueryAttempts;
// Reads at most until two agree.
inline constexpr int kAgreeReads = board::kAgreeReads;

// A reply as a console line shows it: without the board's final CR.
std::string withoutFinalCr(std::string reply);

// The parameter a write's reply names before its "=" when that is not `n`:
// a digit of the write flipped on the line may have stored the value under
// that number. None when the reply names `n` or no parameter.
std::optional<int> writeLandedElsewhere(int n, const std::string& reply);

struct SettingRead {
    enum class Status {
        Value,      // `value` holds the board's value
        Silent,     // two queries in a row got no byte at all
        Garbled,    // replies came, none of them readable
        Disagreed,  // readSettingAgreed: values came, no two the same
    };
    Status status = Status::Silent;
    std::int32_t value = 0;
    std::string lastReply;  // Garbled: the last unreadable reply; Disagreed: the values read, "85, 95, 87"
    bool noise() const { return status == Status::Garbled || status == Status::Disagreed; }
};

// One read of parameter `n` (500 ms per query, at most `attempts` queries).
SettingRead readSetting(board::qv7_com& com, int n, int attempts = kSettingQueryAttempts);

// readSetting until two of its values agree, at most kAgreeReads reads.
SettingRead readSettingAgreed(board::qv7_com& com, int n, int attempts = kSettingQueryAttempts);

}  // namespace update
