// A table of release variants that must be updated as written: each changes
// the demo release in one way that a release folder may well have (a
// parameter line with blanks, a HEX file with trailing blanks, an image in a
// subfolder, ...). The release check passes each one, with the warnings
// named; the Update sends the parameter section's lines exactly as listed.
// Shared by the release check's unit tests, the Update scenarios on the
// virtual board and the command-line tests.
#pragma once

#include "tests/support/BrokenReleases.h"

#include <utility>

namespace testsupport {

struct ReleaseVariant {
    const char* name;
    std::function<void(const brokenfs::path& dir)> change;
    // The parameter section's lines as the board receives them, in order
    // (without the write enables); "N=<saved>" stands for organ parameter N
    // written with the value it had before the update.
    std::vector<std::string> sent;
    // Part of the text of each warning the check lists, in order.
    std::vector<std::string> warnings;
    // Further lines the board must receive.
    std::vector<std::string> received;
    // Images (slot, -1 for the FPGA) and their files below the release folder.
    std::vector<std::pair<int, std::string>> images;
};

// Inserts `lines`, in order, before the demo configuration's "[End]".
inline void addParameterLines(const brokenfs::path& dir, const std::vector<std::string>& lines)
{
    auto all = linesOf(readAll(dir / kConfig));
    all.insert(all.begin() + kEndLine - 1, lines.begin(), lines.end());
    writeAll(dir / kConfig, joinCrLf(all));
}

// Rewrites each line of the text file `p` (without its line end) and joins
// them with `lineEnd`.
inline void rewriteLines(const brokenfs::path& p, const std::function<std::string(const std::string&)>& line,
                         const std::string& lineEnd)
{
    std::string text;
    for (const auto& l : linesOf(readAll(p))) text += line(l) + lineEnd;
    writeAll(p, text);
}

// Moves the release's file `name` into `folder` below the release folder.
inline void moveInto(const brokenfs::path& dir, const std::string& folder, const std::string& name)
{
    brokenfs::create_directories(dir / folder);
    brokenfs::rename(dir / name, dir / folder / name);
}

inline std::string hexDigitsLowered(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Adds 256 bytes at 0xF000, where the bootloader may sit, to the HEX file `p`.
inline void addDataAtF000(const brokenfs::path& p)
{
    auto lines = linesOf(readAll(p));
    lines.pop_back();  // the end record: the extra data comes before it
    writeAll(p, joinCrLf(lines) + sim::toIntelHex(std::vector<std::uint8_t>(256, 0x5A), 0xF000));
}

inline const std::string kLongUserName = "St. Mary's Organ, West Gallery Console, Lower Church";

inline std::vector<ReleaseVariant> releaseVariants()
{
    using sim::DemoRelease;
    const std::string hex = DemoRelease::hexFile;
    const std::vector<std::string> demo = {"410=64!", "430=<saved>"};
    const auto plus = [&demo](std::vector<std::string> more) {
        std::vector<std::string> all = demo;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const auto withoutEnd = [](const brokenfs::path& d, const std::vector<std::string>& after) {
        auto lines = linesOf(readAll(d / kConfig));
        lines.erase(lines.begin() + kEndLine - 1);
        lines.insert(lines.end(), after.begin(), after.end());
        writeAll(d / kConfig, joinCrLf(lines));
    };
    std::vector<ReleaseVariant> variants = {
        // The parameter section.
        {"lines the board never gets",
         [](const brokenfs::path& d) {
             addParameterLines(d, {"", " 410=1", "\t410=2", "!410=3", "// 410=4", "swell pedal curve"});
         },
         demo, {}, {}, {}},
        {"semicolon and tab lines",
         [](const brokenfs::path& d) { addParameterLines(d, {"; 410=5", "410=6\t4", ";swell=1"}); },
         plus({"; 410=5!", "410=64!", ";swell=1!"}),  // the virtual board drops the tab
         {"line 19: starts with \";\", which makes no comment here", "line 20: not of the form N=V or N=?",
          "line 21: starts with \";\""},
         {}, {}},
        {"lines sent as written",
         [](const brokenfs::path& d) {
             addParameterLines(d, {"410 = 64", "410=+64", "0410=064", "410=64 ; swell", "411=-0", "0430=?"});
         },
         plus({"410 = 64!", "410=+64!", "0410=064!", "410=64 ; swell!", "411=-0!", "430=<saved>"}),
         {"line 19: not of the form N=V or N=?", "line 22: not of the form N=V or N=?"}, {}, {}},
        {"section without [End]", [=](const brokenfs::path& d) { withoutEnd(d, {}); }, demo, {}, {}, {}},
        {"section without [End] before other settings",
         [=](const brokenfs::path& d) { withoutEnd(d, {"restore_midi=TRUE"}); }, plus({"restore_midi=TRUE!"}),
         {"line 19: not of the form", "line 15: no [End] line"}, {}, {}},
        // The controller's HEX file as avrdude reads it.
        {"hex with trailing blanks",
         [=](const brokenfs::path& d) {
             rewriteLines(d / hex, [](const std::string& l) { return l + " \t"; }, "\r\n");
         },
         demo, {}, {}, {}},
        {"hex with LF line ends and lower-case digits",
         [=](const brokenfs::path& d) {
             rewriteLines(d / hex, [](const std::string& l) { return hexDigitsLowered(l); }, "\n");
         },
         demo, {}, {}, {}},
        {"hex with Ctrl-Z and text after the end record",
         [=](const brokenfs::path& d) { writeAll(d / hex, readAll(d / hex) + "built 2026-11-30\r\n\x1A"); }, demo, {},
         {}, {}},
        {"hex without end record",
         [=](const brokenfs::path& d) {
             auto lines = linesOf(readAll(d / hex));
             lines.pop_back();
             writeAll(d / hex, joinCrLf(lines));
         },
         demo, {"no end-of-file record"}, {}, {}},
        {"hex with flash data at 0xF000", [=](const brokenfs::path& d) { addDataAtF000(d / hex); }, demo,
         {"data at 0xF000 or above (up to 0xF0FF) may overlap the bootloader section; avrdude's verify will tell"},
         {}, {}},
        {"byte-order mark before the hex",
         [=](const brokenfs::path& d) { writeAll(d / hex, "\xEF\xBB\xBF" + readAll(d / hex)); }, demo,
         {"starts with a UTF-8 byte-order mark"}, {}, {}},
        {"byte-order mark before the eep",
         [=](const brokenfs::path& d) { writeAll(d / DemoRelease::eepFile, "\xEF\xBB\xBF" + readAll(d / DemoRelease::eepFile)); },
         demo, {"starts with a UTF-8 byte-order mark"}, {}, {}},
        {"eep of only an end record",
         [=](const brokenfs::path& d) { writeAll(d / DemoRelease::eepFile, ":00000001FF\r\n"); }, demo,
         {"holds no EEPROM data (only an end-of-file record)"}, {}, {}},
        // The configuration's settings as the updater reads them.
        {"firmware_version missing",
         [](const brokenfs::path& d) {
             auto lines = linesOf(readAll(d / kConfig));
             lines.erase(lines.begin() + 1);
             writeAll(d / kConfig, joinCrLf(lines));
         },
         {"410=64!", "430=<saved>"}, {"firmware_version is missing and is taken as 0; organ settings will NOT be carried"},
         {}, {}},
        {"firmware_version empty", [](const brokenfs::path& d) { setKey(d, "firmware_version", ""); }, demo,
         {"firmware_version is empty and is taken as 0"}, {}, {}},
        {"firmware_version of 2 characters", [](const brokenfs::path& d) { setKey(d, "firmware_version", "42"); }, demo,
         {"firmware_version \"42\" has 2 characters or fewer and is taken as 0"}, {}, {}},
        {"restore flags that look meant",
         [](const brokenfs::path& d) {
             setKey(d, "restore_organ", "TRUE ");
             setKey(d, "restore_presets", "yes");
             setKey(d, "restore_midi", "1");
         },
         demo,
         {"restore_organ=\"TRUE \" is not TRUE: organ settings will NOT be carried",
          "restore_presets=\"yes\" is not TRUE: presets will NOT be carried",
          "restore_midi=\"1\" is not TRUE: MIDI CCs will NOT be carried"},
         {}, {}},
        {"Ctrl-Z after the last line",
         [](const brokenfs::path& d) { writeAll(d / kConfig, readAll(d / kConfig) + "\x1A"); }, demo, {}, {}, {}},
        // Names.
        {"short user name", [](const brokenfs::path& d) { setKey(d, "new_user_name", "Bob"); }, demo,
         {"new_user_name \"Bob\" has 3 characters or fewer and so names none"}, {}, {}},
        {"user name with brackets", [](const brokenfs::path& d) { setKey(d, "new_user_name", "Organ [west]"); }, demo,
         {}, {"9990=\"Organ [west]\"!"}, {}},
        {"long user name", [](const brokenfs::path& d) { setKey(d, "new_user_name", kLongUserName); }, demo, {},
         {"9990=\"" + kLongUserName + "\"!"}, {}},
        {"files in subfolders",
         [=](const brokenfs::path& d) {
             moveInto(d, "images", "qv7_taper1.bin");
             moveInto(d, "images", "qv7_taper2.bin");
             moveInto(d, "fpga_files", DemoRelease::fpgaFile);
             moveInto(d, "controller", hex);
             moveInto(d, "controller", DemoRelease::eepFile);
             setKey(d, "taper1_filename", "images\\qv7_taper1.bin");
             setKey(d, "taper2_filename", "images/qv7_taper2.bin");
             setKey(d, "fpga_filename", std::string("fpga_files\\") + DemoRelease::fpgaFile);
             setKey(d, "avr_filename", "controller\\" + hex);
         },
         demo, {}, {},
         {{11, "images/qv7_taper1.bin"}, {12, "images/qv7_taper2.bin"}, {-1, std::string("fpga_files/") + DemoRelease::fpgaFile}}},
    };
#ifndef _WIN32
    // Where letter case counts: a release made on Windows.
    variants.push_back(
        {"release files in another letter case",
         [=](const brokenfs::path& d) {
             brokenfs::rename(d / hex, d / "QV7_CONTROLLER_4.2.HEX");
             brokenfs::rename(d / DemoRelease::eepFile, d / "QV7_CONTROLLER_4.2.EEP");
             brokenfs::rename(d / "qv7_taper1.bin", d / "QV7_TAPER1.BIN");
             moveInto(d, "Images", "qv7_taper2.bin");
             setKey(d, "taper2_filename", "images\\qv7_taper2.bin");
         },
         demo,
         {"taken in another letter case: QV7_CONTROLLER_4.2.HEX", "taken in another letter case: QV7_CONTROLLER_4.2.EEP",
          "taken in another letter case: QV7_TAPER1.BIN", "taken in another letter case: Images/qv7_taper2.bin"},
         {},
         {{11, "QV7_TAPER1.BIN"}, {12, "Images/qv7_taper2.bin"}}});
#endif
    return variants;
}

}  // namespace testsupport