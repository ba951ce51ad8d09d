// The number grammar of the board's replies ("1005=64 [OK]"), which a
// release's firmware_version ("4.10") follows too: the value is the text
// after the first "=" (the whole text without one) up to the first blank.
// A leading "+" is taken; "inf", "nan" and hexadecimal are no numbers.
//
// Errors: platform::ConversionError when the value is no number of the kind.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Without a blank the value ends one character before the text's end: the
// reply's CR (its line end, which a reply always carries).
std::int32_t intOfReply(std::string_view reply);
// Without a blank the value runs to the text's end. "." is the decimal
// separator whatever the locale.
double floatOfReply(std::string_view reply);

}  // namespace platform
