// The number grammar of the board's replies.
#include "platform/ReplyNumber.h"

#include "platform/Errors.h"

#include <charconv>
#include <string>
#include <system_error>

namespace platform {
namespace {

// The value part of a reply: after the first "=" up to the first blank;
// without a blank, up to the end, less the last character when
// `dropLastWithoutBlank` (the reply's CR, for integers). Empty when the
// blank comes before the "=" or nothing is left.
std::string_view valueText(std::string_view reply, bool dropLastWithoutBlank)
{
    const std::size_t eq = reply.find('=');
    const std::size_t start = eq == std::string_view::npos ? 0 : eq + 1;
    const std::size_t blank = reply.find(' ');
    std::size_t end = reply.size();
    if (blank != std::string_view::npos) {
        end = blank;
    } else if (dropLastWithoutBlank && end > 0) {
        // One character, which in UTF-8 may be several bytes.
        --end;
        while (end > 0 && (static_cast<unsigned char>(reply[end]) & 0xC0) == 0x80) --end;
    }
    if (end <= start) return {};
    return reply.substr(start, end - start);
}

// Strips one leading '+' (the number syntax allows it, from_chars does not);
// no second sign may follow it.
bool stripPlus(std::string_view& text)
{
    if (text.empty() || text.front() != '+') return true;
    text.remove_prefix(1);
    return !text.empty() && text.front() != '+' && text.front() != '-';
}

bool startsNumber(std::string_view text)
{
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
    return !rest.empty() && ((rest.front() >= '0' && rest.front() <= '9') || rest.front() == '.');
}

}  // namespace

std::int32_t intOfReply(std::string_view reply)
{
    std::string_view text = valueText(reply, true);
    const std::string shown(text);
    std::int32_t value = 0;
    if (stripPlus(text)) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
        if (ec == std::errc{} && end == text.data() + text.size()) return value;
    }
    throw platform::ConversionError("'" + shown + "' is not a valid integer value");
}

double floatOfReply(std::string_view reply)
{
    std::string_view text = valueText(reply, false);
    const std::string shown(text);
    double value = 0;
    // from_chars reads "." as the separator whatever the locale; "inf" and
    // "nan" are no numbers here.
    if (stripPlus(text) && startsNumber(text)) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc{} && end == text.data() + text.size()) return value;
    }
    throw platform::ConversionError("'" + shown + "' is not a valid floating point value");
}

}  // namespace platform
