// Fuzz target: arbitrary bytes as a configuration file, through what the
// updater does with one: decoding (byte-order marks, ANSI), splitting into
// lines, the name/value lookup of every key, the parameter section's rules
// and the whole release check (on a folder that does not exist).
//
// Allowed: any report. Aborts on a crash, an exception, a sanitizer report,
// or a parameter entry that could put junk on the wire.
#include "platform/TextCodec.h"
#include "update/Configuration.h"
#include "update/ParameterSection.h"
#include "update/ReleaseCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "config fuzzer: %s: %.80s\n", what, detail.c_str());
    std::abort();
}

// "N=V" or "N=?": 1..4 digits, then "=", then "?" or an optional "-" and digits.
bool wireSafe(const std::string& text)
{
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq > 4) return false;
    for (std::size_t i = 0; i < eq; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    const std::string value = text.substr(eq + 1);
    if (value == "?") return true;
    std::size_t i = value.size() > 0 && value[0] == '-' ? 1 : 0;
    if (i == value.size() || value.size() > 11) return false;
    for (; i < value.size(); ++i)
        if (value[i] < '0' || value[i] > '9') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const platform::DecodedText text = platform::decodeText(std::vector<std::uint8_t>(data, data + size));
    const std::vector<std::string> lines = platform::splitLines(text.utf8);

    update::ConfigLines config;
    config.assign(lines);
    for (const char* key : {"firmware_name", "firmware_version", "avr_filename", "fpga_filename", "new_user_name",
                            "restore_organ", "[Parameters]"})
        (void)config.value(key);

    const update::ParameterSection section = update::readParameterSection(lines);
    for (const auto& entry : section.entries) {
        if (entry.number < 0 || entry.number > update::kHighestParameter) fail("parameter out of range", entry.text());
        if (entry.number == update::kBootloaderParameter) fail("the bootloader parameter passed", entry.text());
        if (!wireSafe(entry.text())) fail("an entry not fit for the wire", entry.text());
        if (entry.line <= section.headerLine || entry.line > lines.size()) fail("entry line out of range", entry.text());
    }
    for (const auto& p : section.problems)
        if (p.line == 0 || p.line > lines.size()) fail("problem line out of range", p.what);
    if (!section.present && (!section.entries.empty() || !section.problems.empty()))
        fail("entries without a section", "");

    update::ReleaseSources sources{"/nonexistent-qv7-fuzz/", "fuzz.ini", lines, {}, "", ""};
    const update::ReleaseReport report = update::checkRelease(sources);
    if (report.items.empty()) fail("an empty report", "");
    for (const auto& item : report.items)
        if (!item.ok() && item.line > lines.size()) fail("report line out of range", item.text());
    if (report.ok() && !section.problems.empty()) fail("a broken section passed the check", "");
    return 0;
}
