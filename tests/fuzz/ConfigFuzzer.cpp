// Fuzz target: arbitrary bytes as a configuration file, through what the
// updater does with one: decoding (byte-order marks, ANSI), splitting into
// lines, the name/value lookup of every key, the parameter section's rules
// and the whole release check (on a folder that does not exist).
//
// Allowed: any report. Aborts on a crash, an exception, a sanitizer report,
// or a parameter entry that could put a control character (tab aside), an overlong
// line or the bootloader's 9980 on the wire.
#include "platform/TextCodec.h"
#include "release/Configuration.h"
#include "release/ParameterSection.h"
#include "release/ReleaseCheck.h"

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

// What the section may send: no control character but tab, at most the
// line buffer's bytes, a first byte from "0" on, an "=".
bool wireSafe(const std::string& text)
{
    if (text.empty() || static_cast<unsigned char>(text[0]) < '0') return false;
    if (text.find('=') == std::string::npos) return false;
    if (platform::utf8ToCp1252(text).size() > release::kMaxParameterLineBytes) return false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 32 && c != '\t') || c == 127) return false;
    }
    return true;
}

// The leading decimal digits of `name` are 9980.
bool namesTheBootloader(const std::string& name)
{
    std::size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    std::size_t first = 0;
    while (first + 1 < digits && name[first] == '0') ++first;
    return name.substr(first, digits - first) == "9980";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const platform::DecodedText text = platform::decodeText(std::vector<std::uint8_t>(data, data + size));
    const std::vector<std::string> lines = platform::splitLines(text.utf8);

    release::ConfigLines config;
    config.assign(lines);
    for (const char* key : {"firmware_name", "firmware_version", "avr_filename", "fpga_filename", "new_user_name",
                            "restore_organ", "[Parameters]"})
        (void)config.value(key);

    const release::ParameterSection section = release::readParameterSection(lines);
    for (const auto& entry : section.entries) {
        if (!wireSafe(entry.text)) fail("an entry not fit for the wire", entry.text);
        if (!entry.restore && namesTheBootloader(entry.name())) fail("the bootloader parameter passed", entry.text);
        if (entry.restore && entry.number < 0) fail("a restore without a parameter number", entry.text);
        if (entry.line <= section.headerLine || entry.line > lines.size()) fail("entry line out of range", entry.text);
        if (lines[entry.line - 1] != entry.text) fail("an entry that is not its line", entry.text);
    }
    for (const auto& p : section.problems)
        if (p.line == 0 || p.line > lines.size()) fail("problem line out of range", p.what);
    for (const auto& w : section.warnings)
        if (w.line == 0 || w.line > lines.size()) fail("warning line out of range", w.what);
    if (!section.present && (!section.entries.empty() || !section.problems.empty()))
        fail("entries without a section", "");

    release::ReleaseSources sources{"/nonexistent-qv7-fuzz/", "fuzz.ini", lines, {}, "", ""};
    const release::ReleaseReport report = release::checkRelease(sources);
    if (report.items.empty()) fail("an empty report", "");
    for (const auto& item : report.items)
        if (!item.ok() && item.line > lines.size()) fail("report line out of range", item.text());
    if (report.ok() && !section.problems.empty()) fail("a broken section passed the check", "");
    return 0;
}
