// Fuzz target: the Intel HEX reader. Every input is read as HEX text (it
// must answer, never crash or throw, and name a line the text has); and the
// input is also made into a HEX file by the virtual board's writer, which
// the reader must take back with the same addresses.
//
// Input layout for the round trip: byte 0 = bits 16..23 of the base
// address, byte 1 = bits 8..15, then the image bytes.
#include "sim/IntelHex.h"
#include "release/IntelHex.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "intel hex fuzzer: %s\n", what);
    std::abort();
}

// Lines as avrdude reads them: ended by LF.
std::size_t lineCount(std::string_view text)
{
    std::size_t n = 0;
    for (const char c : text)
        if (c == '\n') ++n;
    return text.empty() || text.back() == '\n' ? n : n + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const release::IntelHexSummary s = release::readIntelHex(text);
    if (!s.valid() && s.problemLine > lineCount(text)) fail("problem line beyond the text");
    for (const auto& w : s.warnings)
        if (w.line > lineCount(text)) fail("warning line beyond the text");
    if (s.valid() && s.records == 0) fail("a text without records passed");
    if (s.valid() && s.dataRecords > 0 && s.endAddress <= s.lowestAddress) fail("data ends before it starts");
    if (s.valid() && s.dataRecords > 0 && (s.endAddressLine == 0 || s.endAddressLine > lineCount(text)))
        fail("end address line out of range");

    if (size < 2) return 0;
    const std::uint32_t base = (static_cast<std::uint32_t>(data[0]) << 16) | (static_cast<std::uint32_t>(data[1]) << 8);
    const std::vector<std::uint8_t> image(data + 2, data + size);
    const release::IntelHexSummary back = release::readIntelHex(sim::toIntelHex(image, base));
    if (!back.valid()) fail("the writer's output is refused");
    if (back.dataRecords != (image.size() + 15) / 16) fail("data records lost");
    if (!image.empty() && (back.lowestAddress != base || back.endAddress != base + image.size()))
        fail("addresses differ");
    return 0;
}
