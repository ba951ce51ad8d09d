/*
 * Turns the board's raw reply lines into values that can be relied on. settingReplyOf sorts one
 * line by kind, readSetting asks and reads on until that sorting yields a value, and
 * readSettingAgreed repeats readSetting until two values match. readAgreedReply applies the same
 * agreement to whole reply texts, without sorting them. Nothing is kept between calls; failures
 * come back as a status, which callers must look at before the value.
 */
#include "update/SettingsQuery.h"

#include "platform/Errors.h"

#include <algorithm>
#include <vector>

namespace update {
namespace {

// One attempt's whole budget: the query and the further lines read after it share these 500 ms.
constexpr std::int64_t kQueryWaitMs = 500;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string withoutFinalCr(std::string reply)
{
    if (!reply.empty() && reply.back() == '\r') reply.pop_back();
    return reply;
}

SettingReply settingReplyOf(int n, const std::string& reply)
{
    if (reply.empty() || reply == board::NoValue) return {SettingReply::Kind::Silent, 0};
    std::size_t start = 0;
    while (start < reply.size() && static_cast<unsigned char>(reply[start]) <= 32) ++start;
    const std::string text = reply.substr(start);
    // A line without its final CR was cut short. Taking it could turn "12=85" into 8, so it must
    // be refused before any number is read.
    if (text.empty() || text.back() != '\r') return {SettingReply::Kind::Unusable, 0};

    // What a reply names before its "=": nothing (a bare value), the queried
    // parameter, or something else, which is a late answer to an earlier
    // line ("wen=1 ...", another parameter's echo).
    const auto eq = text.find('=');
    if (eq == std::string::npos) return {SettingReply::Kind::Unusable, 0};  // "1005 [error]" carries no value
    {
        std::size_t end = eq;
        while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
        if (end > 0) {
            std::size_t digits = end;
            while (digits > 0 && isDigit(text[digits - 1])) --digits;
            // No digit directly before the "=", as in "wen=1", means the line echoes a command,
            // not a parameter.
            if (digits == end) return {SettingReply::Kind::Late, 0};
            const std::string named = text.substr(digits, end - digits);
            // Leading zeros are dropped before comparing, so "0012=5" answers a query of 12; a
            // name of zeros only becomes "0".
            const auto first = named.find_first_not_of('0');
            const std::string number = first == std::string::npos ? "0" : named.substr(first);
            if (number != std::to_string(n)) return {SettingReply::Kind::Late, 0};
        }
    }
    try {
        return {SettingReply::Kind::Value, board::qv7_com::intOfReply(text)};
    } catch (const platform::ConversionError&) {
        return {SettingReply::Kind::Unusable, 0};
    }
}

SettingRead readSetting(board::qv7_com& com, int n, int attempts)
{
    SettingRead read;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Taken before the query goes out, so a run of late lines cannot stretch the attempt.
        const auto deadline = com.clock().now() + platform::Millis(kQueryWaitMs);
        std::string reply = com.queryParam(n, kQueryWaitMs);
        for (;;) {
            const SettingReply r = settingReplyOf(n, reply);
            if (r.kind == SettingReply::Kind::Value) {
                read.status = SettingRead::Status::Value;
                read.value = r.value;
                return read;
            }
            if (r.kind == SettingReply::Kind::Silent) break;
            if (r.kind == SettingReply::Kind::Unusable) {
                // This status outlasts later silent attempts, so Silent is returned only if no
                // attempt brought an unusable line. A late line leaves it as it is.
                read.status = SettingRead::Status::Garbled;
                read.lastReply = withoutFinalCr(reply);
            }
            // A late answer to an earlier line, or the tail of one cut by the
            // purge: the reply to this query may follow it. Read on within
            // the attempt's time rather than purging it with a new query.
            const auto left = deadline - com.clock().now();
            if (left.count() <= 0) break;
            reply = com.readLine(left.count());
        }
    }
    return read;
}

std::optional<int> writeLandedElsewhere(int n, const std::string& reply)
{
    std::size_t start = 0;
    while (start < reply.size() && static_cast<unsigned char>(reply[start]) <= 32) ++start;
    std::size_t end = start;
    while (end < reply.size() && isDigit(reply[end])) ++end;
    // At most six digits keeps std::stoi within the range of int; a longer number gives none
    // instead of throwing.
    if (end == start || end - start > 6 || end >= reply.size() || reply[end] != '=') return std::nullopt;
    const int named = std::stoi(reply.substr(start, end - start));
    if (named == n) return std::nullopt;
    return named;
}

SettingRead readSettingAgreed(board::qv7_com& com, int n, int attempts)
{
    std::vector<std::int32_t> seen;
    SettingRead read;
    for (int i = 0; i < kAgreeReads; ++i) {
        read = readSetting(com, n, attempts);
        if (read.status != SettingRead::Status::Value) {
            if (seen.empty()) return read;
            continue;
        }
        // The matching reads need not follow each other: 85, 95, 85 returns 85 at the third read.
        if (std::find(seen.begin(), seen.end(), read.value) != seen.end()) return read;
        seen.push_back(read.value);
    }
    if (seen.empty()) return read;
    read.status = SettingRead::Status::Disagreed;
    read.lastReply.clear();
    for (const std::int32_t v : seen) read.lastReply += (read.lastReply.empty() ? "" : ", ") + std::to_string(v);
    return read;
}

AgreedReply readAgreedReply(board::qv7_com& com, int n, std::int64_t timeoutMs)
{
    std::vector<std::string> seen;
    AgreedReply agreed;
    for (int i = 0; i < kAgreeReads; ++i) {
        std::string reply = com.queryParam(n, timeoutMs);
        // A time-out uses up one of the reads but leaves the last real reply in place.
        if (reply == board::NoValue) continue;
        std::size_t start = 0;
        while (start < reply.size() && static_cast<unsigned char>(reply[start]) <= 32) ++start;
        reply.erase(0, start);
        agreed.reply = reply;
        // Two replies agree on their text; blanks and control characters at
        // its end (the line end's form, padding) are not part of it.
        std::string text = reply;
        while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
        // Only the trimmed copy is compared; the reply handed back keeps its line end.
        if (std::find(seen.begin(), seen.end(), text) != seen.end()) {
            agreed.status = AgreedReply::Status::Agreed;
            return agreed;
        }
        seen.push_back(std::move(text));
    }
    if (seen.empty()) {
        agreed.status = AgreedReply::Status::Silent;
        agreed.reply = board::NoValue;
    } else {
        agreed.status = AgreedReply::Status::Disagreed;
    }
    return agreed;
}

}  // namespace update
