// Fitting the device field's text: its middle gives way, whole characters.
#include "app/common/TextFit.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every character one pixel wide, the ellipsis too.
int characters(std::string_view utf8)
{
    int n = 0;
    for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

TEST(TextFit, TheMiddleGivesWayToAnEllipsis)
{
    const struct {
        const char* text;
        int width;
        const char* shown;
    } cases[] = {
        {"Connected", 9, "Connected"},                      // fits: whole
        {"Connected", 40, "Connected"},
        {"COM /tmp/qv7-virtual-9x/ttyQV7-0 in use", 21, "COM /tmp/q\u20267-0 in use"},
        {"Ger\u00e4t \u00fcber Port", 7, "Ger\u2026ort"},    // never half a character
        {"abcdef", 2, "\u2026"},                             // not one on each side
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        const std::string shown = window::elideMiddle(c.text, c.width, characters);
        EXPECT_EQ(shown, c.shown) << c.text << " at " << c.width;
        if (characters(c.text) > c.width) {
            EXPECT_LE(characters(shown), std::max(c.width, 1)) << c.text;
        }
    }
}

}  // namespace
