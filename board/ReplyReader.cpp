#include "board/ReplyReader.h"

#include "platform/Errors.h"
#include "platform/ReplyNumber.h"

#include <algorithm>

namespace board {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string withoutLeadingControl(const std::string& reply)
{
    std::size_t start = 0;
    while (start < reply.size() && static_cast<unsigned char>(reply[start]) <= 32) ++start;
    return reply.substr(start);
}

// What every reading shares: silence, a line that did not end, another
// parameter's reply, the queried number alone followed by text. Answers the
// text to convert (CR included) or the kind it already is.
template <typename T>
std::optional<ReplyReading<T>> judgeWording(int n, const std::string& reply, bool heardBytes, std::string& text)
{
    using Kind = typename ReplyReading<T>::Kind;
    if (reply.empty() || reply == NoValue) return ReplyReading<T>{heardBytes ? Kind::Noise : Kind::Silent, {}, -1};
    text = withoutLeadingControl(reply);
    if (text.empty() || text.back() != '\r') return ReplyReading<T>{Kind::Noise, {}, -1};
    if (const auto other = otherParameterNamed(n, text)) return ReplyReading<T>{Kind::OtherParameter, {}, *other};
    if (text.find('=') == std::string::npos) {
        // "1005 [error]" to a query of 1005: the board names the parameter
        // it could not answer, no value.
        std::size_t digits = 0;
        while (digits < text.size() && isDigit(text[digits])) ++digits;
        const std::string number = text.substr(0, digits);
        const bool more = digits + 1 < text.size();  // more than the CR follows
        if (digits > 0 && more && number.find_first_not_of('0') != std::string::npos &&
            number.substr(number.find_first_not_of('0')) == std::to_string(n))
            return ReplyReading<T>{Kind::Noise, {}, -1};
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> otherParameterNamed(int n, const std::string& replyIn)
{
    const std::string reply = withoutLeadingControl(replyIn);
    const auto eq = reply.find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::size_t digits = eq;
    while (digits > 0 && isDigit(reply[digits - 1])) --digits;
    if (digits == eq || eq - digits > 9) return std::nullopt;
    const std::string named = reply.substr(digits, eq - digits);
    const auto first = named.find_first_not_of('0');
    const int number = first == std::string::npos ? 0 : std::stoi(named.substr(first));
    if (number == n) return std::nullopt;
    return number;
}

std::string shownReply(const std::string& reply)
{
    std::string text = withoutLeadingControl(reply);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

ReplyReading<std::int32_t> readIntReply(int n, const std::string& reply, bool heardBytes)
{
    using Kind = ReplyReading<std::int32_t>::Kind;
    std::string text;
    if (auto judged = judgeWording<std::int32_t>(n, reply, heardBytes, text)) return *judged;
    try {
        return {Kind::Value, platform::intOfReply(text), -1};
    } catch (const platform::ConversionError&) {
        return {Kind::Noise, 0, -1};
    }
}

ReplyReading<double> readFloatReply(int n, const std::string& reply, bool heardBytes)
{
    using Kind = ReplyReading<double>::Kind;
    std::string text;
    if (auto judged = judgeWording<double>(n, reply, heardBytes, text)) return *judged;
    // The line's CR is not part of a value that runs to the end ("254=4.15").
    text.pop_back();
    try {
        return {Kind::Value, platform::floatOfReply(text), -1};
    } catch (const platform::ConversionError&) {
        return {Kind::Noise, 0, -1};
    }
}

ParameterRead readParameter(qv7_com& com, int n, std::int64_t limitMs, int attempts)
{
    using Kind = ReplyReading<std::int32_t>::Kind;
    ParameterRead read;
    bool noise = false;
    int silentInRow = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto deadline = com.clock().now() + platform::Millis(limitMs);
        std::string reply = com.queryParam(n, limitMs);
        bool heard = com.lastReplyHeardBytes();
        bool silent = true;
        for (;;) {
            const ReplyReading<std::int32_t> r = readIntReply(n, reply, heard);
            if (r.kind == Kind::Value) {
                read.status = ParameterRead::Status::Value;
                read.value = r.value;
                return read;
            }
            if (r.kind == Kind::Silent) break;
            silent = false;
            if (r.kind == Kind::Noise) {
                // Nothing more will come for this query: the next attempt
                // asks again, after a late LF has had its moment.
                noise = true;
                read.detail = shownReply(reply);
                com.readLine(kQuietGapMs);
                break;
            }
            // Another parameter's reply, late: the reply to this query may
            // follow it within the attempt's time.
            noise = true;
            read.detail = shownReply(reply) + " (a reply for parameter " + std::to_string(r.other) + ")";
            const auto left = deadline - com.clock().now();
            if (left.count() <= 0) break;
            reply = com.readLine(left.count());
            heard = com.lastReplyHeardBytes();
            if (reply == NoValue && !heard) break;
        }
        silentInRow = silent ? silentInRow + 1 : 0;
        if (silentInRow >= kSilentQueries && !noise) break;
    }
    read.status = noise ? ParameterRead::Status::Noise : ParameterRead::Status::Silent;
    return read;
}

ParameterRead readParameterAgreed(qv7_com& com, int n, std::int64_t limitMs, int attempts)
{
    std::vector<std::int32_t> seen;
    ParameterRead read;
    for (int i = 0; i < kAgreeReads; ++i) {
        read = readParameter(com, n, limitMs, attempts);
        if (read.status != ParameterRead::Status::Value) {
            if (seen.empty()) return read;
            continue;
        }
        if (std::find(seen.begin(), seen.end(), read.value) != seen.end()) return read;
        seen.push_back(read.value);
    }
    if (seen.empty()) return read;
    read.status = ParameterRead::Status::Noise;
    read.disagreed = true;
    read.detail.clear();
    for (const std::int32_t v : seen) read.detail += (read.detail.empty() ? "" : ", ") + std::to_string(v);
    return read;
}

std::vector<FieldReading> readAgreedFields(qv7_com& com, int n, std::int64_t limitMs, std::size_t fieldCount,
                                           const FieldCutter& cut, std::string* lastReply)
{
    std::vector<std::vector<std::string>> seen(fieldCount);
    std::vector<FieldReading> fields(fieldCount);
    std::vector<bool> agreed(fieldCount, false);
    bool anyReply = false;
    int silentInRow = 0;
    const auto allAgreed = [&] { return std::all_of(agreed.begin(), agreed.end(), [](bool a) { return a; }); };
    for (int replies = 0, queries = 0; replies < kAgreeReads && queries < 2 * kAgreeReads && !allAgreed(); ++queries) {
        const std::string reply = com.queryParam(n, limitMs);
        const bool heard = com.lastReplyHeardBytes();
        if (reply == NoValue && !heard) {
            // Silence twice in a row before any reply: the board has no such query.
            if (++silentInRow >= kSilentQueries && !anyReply) break;
            ++replies;
            continue;
        }
        silentInRow = 0;
        if (otherParameterNamed(n, reply)) continue;  // a late answer to an earlier line
        anyReply = true;
        ++replies;
        if (lastReply) *lastReply = withoutLeadingControl(reply);
        const bool ended = reply != NoValue && !reply.empty() && reply.back() == '\r';
        const std::vector<std::optional<std::string>> values =
            ended ? cut(reply) : std::vector<std::optional<std::string>>(fieldCount);
        for (std::size_t f = 0; f < fieldCount; ++f) {
            if (agreed[f]) continue;
            const std::optional<std::string> v = f < values.size() ? values[f] : std::nullopt;
            if (!v) {
                fields[f].detail = shownReply(reply);
                continue;
            }
            auto& s = seen[f];
            if (std::find(s.begin(), s.end(), *v) != s.end()) {
                agreed[f] = true;
                fields[f] = {FieldReading::Status::Agreed, *v, {}};
            } else {
                s.push_back(*v);
            }
        }
    }
    for (std::size_t f = 0; f < fieldCount; ++f) {
        if (agreed[f]) continue;
        if (!anyReply) {
            fields[f] = {FieldReading::Status::Absent, {}, {}};
            continue;
        }
        fields[f].status = FieldReading::Status::Noise;
        if (!seen[f].empty()) {
            std::string values;
            for (const auto& v : seen[f]) values += (values.empty() ? "" : ", ") + v;
            fields[f].detail = values;
        }
    }
    return fields;
}

}  // namespace board
