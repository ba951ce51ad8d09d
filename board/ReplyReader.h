// What the board said: the one place where a reply line becomes a value,
// silence, noise or another parameter's reply, and where reads are repeated
// until their values agree.
//
// A value is what intOfReply / floatOfReply read: the number after the
// first "=" up to a blank, or the bare number when the reply has no "=".
// Nothing else of a reply's wording counts, with two exceptions:
//   - a different parameter number directly before the "=" ("1006=9" to a
//     query of 1005) makes it another parameter's reply, a late answer to an
//     earlier line;
//   - a reply without "=" whose number is the queried parameter's own,
//     followed by more text ("1005 [error]"), carries no value.
// Blanks and control characters before a reply (an LF left over from a
// CR LF line end) are not part of it.
//
// Silence is a query that got no byte at all within its limit; a query
// silent twice in a row reads as Silent (the caller decides, by query 253,
// whether the parameter is absent). A reply that arrived but cannot be
// read, or reads that do not agree on their value, is Noise: never absent.
//
// Thread: the window thread (the reads talk to the board through qv7_com).
// Never throws for a garbled or missing reply.
#pragma once

#include "board/qv7_com.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace board {

// How one reply line answers a query of parameter n.
template <typename T>
struct ReplyReading {
    enum class Kind {
        Value,           // `value` holds the board's value
        Silent,          // no byte came in time
        Noise,           // bytes came; no value can be read from them
        OtherParameter,  // the reply names parameter `other` before its "="
    };
    Kind kind = Kind::Silent;
    T value{};
    int other = -1;
};

// `reply` as qv7_com collected it; `heardBytes`: whether any byte came (a
// NoValue reply with bytes heard is a line that did not end in time: noise).
ReplyReading<std::int32_t> readIntReply(int n, const std::string& reply, bool heardBytes);
ReplyReading<double> readFloatReply(int n, const std::string& reply, bool heardBytes);

// The parameter number directly before the reply's first "=", when it is
// not `n` (leading zeros aside); none otherwise.
std::optional<int> otherParameterNamed(int n, const std::string& reply);

// `reply` without the blanks and control characters before it and without
// its final CR: how console lines show a reply.
std::string shownReply(const std::string& reply);

// Queries asked at most per read of a parameter.
inline constexpr int kQueryAttempts = 4;
// Queries in a row without any byte that make a read Silent.
inline constexpr int kSilentQueries = 2;
// Reads at most until two agree on their value.
inline constexpr int kAgreeReads = 4;
// The wait after an unreadable reply's CR for a late LF (a few character
// times at 57600 baud), so that it does not lead the next reply.
inline constexpr std::int64_t kQuietGapMs = 2;

struct ParameterRead {
    enum class Status {
        Value,   // `value` holds the board's value
        Silent,  // two queries in a row got no byte at all
        Noise,   // replies came, none readable; or reads that disagreed
    };
    Status status = Status::Silent;
    std::int32_t value = 0;
    bool disagreed = false;  // Noise: values came that did not agree
    std::string detail;      // Noise: the last unreadable reply, or the values read ("85, 95")
};

// One read of parameter n: queried (limitMs each) until a readable value
// arrives, at most `attempts` times. An unreadable reply ends its attempt at
// once; another parameter's reply is read past within the attempt's time.
ParameterRead readParameter(qv7_com& com, int n, std::int64_t limitMs = 500, int attempts = kQueryAttempts);

// readParameter until two of its values agree, at most kAgreeReads reads.
// A first read without a value answers as it came (Silent or Noise); once a
// value came, a read without one counts as a read that did not agree.
ParameterRead readParameterAgreed(qv7_com& com, int n, std::int64_t limitMs = 500, int attempts = kQueryAttempts);

// A field of a reply read until two replies agree on it.
struct FieldReading {
    enum class Status {
        Agreed,  // `text` came twice
        Absent,  // the query was silent, twice in a row, before any reply
        Noise,   // replies came; no two agreed on this field (or it was unreadable)
    };
    Status status = Status::Absent;
    std::string text;
    std::string detail;  // Noise: what the replies gave, "4.15, 4.13" or the last reply
};

// Cuts the fields out of one reply (as collected, CR included); a field that
// cannot be read is none.
using FieldCutter = std::function<std::vector<std::optional<std::string>>(const std::string& reply)>;

// Queries n (limitMs each) until every one of its `fieldCount` fields has
// come twice with one value, at most kAgreeReads replies (another
// parameter's reply does not count as one). `lastReply` (optional) gets the
// last reply that arrived, without leading blanks and control characters.
std::vector<FieldReading> readAgreedFields(qv7_com& com, int n, std::int64_t limitMs, std::size_t fieldCount,
                                           const FieldCutter& cut, std::string* lastReply = nullptr);

}  // namespace board
