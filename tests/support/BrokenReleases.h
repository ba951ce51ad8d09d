// A table of broken releases: each case breaks one thing in a folder that
// holds the demo release, and names the file, line and words of the problem
// the release check must report. Shared by the release check's unit tests,
// the Update scenarios on the virtual board and the command-line tests.
#pragma once

#include "sim/DemoRelease.h"
#include "sim/IntelHex.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

namespace brokenfs = std::filesystem;

// breakIt expects a folder that holds an intact demo release. Breaks are not undone, so two cases
// run in the same folder would mix their faults; give each case a fresh copy.
struct BrokenRelease {
    const char* name;
    std::function<void(const brokenfs::path& dir)> breakIt;
    std::string file;     // where the problem is reported
    std::size_t line;     // its line; 0 = the file as a whole
    std::string words;    // part of the problem text
    bool avrdudeCase = false;  // only when avrdude is not installed on the system too
};

// Binary mode keeps CR LF pairs and zero bytes unchanged on Windows too. A file that cannot be
// opened gives an empty string, not an exception.
inline std::string readAll(const brokenfs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the file or replaces its whole content. The stream is a temporary that closes at the end
// of the statement, so a readAll() right after sees the bytes.
inline void writeAll(const brokenfs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// The text's lines without their CR LF.
inline std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (nl == std::string::npos) break;
        // After a final LF this equals the text's size and the loop ends: "a\r\nb\r\n" gives "a"
        // and "b", with no empty third line.
        start = nl + 1;
    }
    return lines;
}

// Ends the last line with CR LF as well, so a file that goes through linesOf() and back gains a
// line end there if it had none.
inline std::string joinCrLf(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// Replaces 1-based line `n` of a CR LF text file.
inline void replaceLine(const brokenfs::path& p, std::size_t n, const std::string& line)
{
    auto lines = linesOf(readAll(p));
    // at() throws std::out_of_range for a line past the end, and also for n = 0, where n - 1 wraps
    // to the largest size_t. The file is then left as it was.
    lines.at(n - 1) = line;
    writeAll(p, joinCrLf(lines));
}

inline const char* kConfig = "qv7_flash_config.ini";
inline constexpr std::size_t kEndLine = 19;  // "[End]" in the demo configuration

// Inserts `line` before the demo configuration's "[End]" (it becomes line 19).
inline void addParameterLine(const brokenfs::path& dir, const std::string& line)
{
    auto lines = linesOf(readAll(dir / kConfig));
    lines.insert(lines.begin() + kEndLine - 1, line);
    writeAll(dir / kConfig, joinCrLf(lines));
}

// Sets `key=value` on the demo configuration's line of that key.
inline void setKey(const brokenfs::path& dir, const std::string& key, const std::string& value)
{
    auto lines = linesOf(readAll(dir / kConfig));
    // The "=" is part of the prefix, so a key does not match a longer key that starts with it.
    // Every line that fits is changed; if none fits, the settings stay as they were.
    for (auto& l : lines)
        if (l.rfind(key + "=", 0) == 0) l = key + "=" + value;
    writeAll(dir / kConfig, joinCrLf(lines));
}

// Nothing is broken while the table is built. The callables run after this function has returned,
// so they capture file names and helpers by value; a reference to a local would dangle by then.
inline std::vector<BrokenRelease> brokenReleases()
{
    using sim::DemoRelease;
    const std::string hex = DemoRelease::hexFile, eep = DemoRelease::eepFile, fpga = DemoRelease::fpgaFile;
    const auto flipDigit = [](const brokenfs::path& p, std::size_t n) {
        auto lines = linesOf(readAll(p));
        // Index 9 comes after the colon, two count digits, four address digits and two type
        // digits. The record needs at least one data byte, or this would be a digit of the
        // checksum itself.
        char& c = lines.at(n - 1).at(9);  // a data digit: the record's checksum no longer fits
        // The new digit differs from the old one in both branches and is still a hex digit, so the
        // record keeps its form.
        c = c == '0' ? '1' : '0';
        writeAll(p, joinCrLf(lines));
    };
    const auto param = [](std::string line) {
        return [line](const brokenfs::path& dir) { addParameterLine(dir, line); };
    };
    // Worked numbers for the cases: ":0000000AF6" sums to 0x0A, which 0xF6 completes to 0x100, so
    // its checksum fits and only the record type is wrong. Sixteen bytes from 0xFFF8 end at
    // 0x10007, past the flash's last address 0xFFFF; sixteen from 0x7F8 end at 0x807, past the
    // EEPROM's 0x7FF.
    std::vector<BrokenRelease> cases = {
        // The controller files: handed to avrdude, they would brick the board.
        {"hex record checksum", [=](const brokenfs::path& d) { flipDigit(d / hex, 100); }, hex, 100, "checksum"},
        {"empty hex", [=](const brokenfs::path& d) { writeAll(d / hex, ""); }, hex, 0, "empty"},
        {"binary hex",
         [=](const brokenfs::path& d) {
             std::string bytes;
             for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 37) & 0xFF);
             writeAll(d / hex, bytes);
         },
         hex, 1, "binary data"},
        {"hex beyond the flash's 64 KiB",
         [=](const brokenfs::path& d) { writeAll(d / hex, sim::toIntelHex(std::vector<std::uint8_t>(16, 0x55), 0xFFF8)); },
         hex, 1, "beyond the flash's 64 KiB"},
        {"hex without data", [=](const brokenfs::path& d) { writeAll(d / hex, ":00000001FF\r\n"); }, hex, 0,
         "no data records"},
        {"hex unknown record type", [=](const brokenfs::path& d) { replaceLine(d / hex, 3, ":0000000AF6"); }, hex, 3,
         "unknown record type 0A"},
        {"hex record length", [=](const brokenfs::path& d) { replaceLine(d / hex, 3, linesOf(readAll(d / hex))[2] + "00"); },
         hex, 3, "longer than its byte count"},
        {"hex with CR-only line ends",
         [=](const brokenfs::path& d) {
             std::string text;
             for (const auto& l : linesOf(readAll(d / hex))) text += l + "\r";
             writeAll(d / hex, text);
         },
         hex, 1, "CR-only line ends"},
        {"eep with CR-only line ends",
         [=](const brokenfs::path& d) {
             std::string text;
             for (const auto& l : linesOf(readAll(d / eep))) text += l + "\r";
             writeAll(d / eep, text);
         },
         eep, 1, "CR-only line ends"},
        {"eep missing", [=](const brokenfs::path& d) { brokenfs::remove(d / eep); }, eep, 0, "not found"},
        {"eep record checksum", [=](const brokenfs::path& d) { flipDigit(d / eep, 2); }, eep, 2, "checksum"},
        {"empty eep", [=](const brokenfs::path& d) { writeAll(d / eep, ""); }, eep, 0, "empty"},
        {"eep beyond 2 KiB",
         [=](const brokenfs::path& d) { writeAll(d / eep, sim::toIntelHex(std::vector<std::uint8_t>(16, 1), 0x7F8)); },
         eep, 1, "beyond the EEPROM"},
        // Images.
        {"image over 400000 bytes", [=](const brokenfs::path& d) { writeAll(d / fpga, std::string(400001, 'x')); },
         fpga, 0, "400001 bytes"},
        {"empty image", [](const brokenfs::path& d) { writeAll(d / "qv7_taper1.bin", ""); }, "qv7_taper1.bin", 0,
         "empty"},
        {"image is a folder",
         [](const brokenfs::path& d) {
             brokenfs::remove(d / "qv7_dsp_rev7.bin");
             brokenfs::create_directory(d / "qv7_dsp_rev7.bin");
         },
         "qv7_dsp_rev7.bin", 0, "not a regular file"},
        {"image missing", [](const brokenfs::path& d) { brokenfs::remove(d / "qv7_scancore2_v23.bin"); },
         "qv7_scancore2_v23.bin", 0, "not found"},
        // The parameter section's four obvious faults.
        {"? name not a number", param("abc=?"), kConfig, kEndLine, "not a parameter number"},
        {"parameter line with a control character", param("410=6\a4"), kConfig, kEndLine, "binary data"},
        {"parameter line over 250 bytes", param("410=" + std::string(100000, '7')), kConfig, kEndLine,
         "the board's line buffer takes 250"},
        {"bootloader parameter", param("9980=0"), kConfig, kEndLine, "starts the bootloader"},
        {"bootloader parameter with a leading zero", param("09980=0"), kConfig, kEndLine, "starts the bootloader"},
        // Names.
        {"user name with a double quote", [](const brokenfs::path& d) { setKey(d, "new_user_name", "Big \"Organ\""); },
         kConfig, 10, "double quote"},
        {"file name leaving the release folder",
         [](const brokenfs::path& d) { setKey(d, "fpga_filename", "../qv7fpga_2026-11-30.bin"); }, kConfig, 4,
         "leaves the release folder"},
        {"absolute file name", [](const brokenfs::path& d) { setKey(d, "taper1_filename", "/tmp/qv7_taper1.bin"); },
         kConfig, 7, "absolute path"},
        {"file name with a drive letter",
         [](const brokenfs::path& d) { setKey(d, "avr_filename", "C:\\release\\qv7_controller_4.2.hex"); }, kConfig, 3,
         "drive letter"},
        // The configuration.
        {"firmware version not a number", [](const brokenfs::path& d) { setKey(d, "firmware_version", "4.2b"); },
         kConfig, 2, "not a number"},
        {"configuration missing", [](const brokenfs::path& d) { brokenfs::remove(d / kConfig); }, kConfig, 0,
         "not found"},
        {"configuration empty", [](const brokenfs::path& d) { writeAll(d / kConfig, ""); }, kConfig, 0, "empty"},
        {"configuration binary",
         [](const brokenfs::path& d) {
             std::string bytes;
             for (int i = 0; i < 1024; ++i) bytes += static_cast<char>((i * 13) & 0xFF);
             writeAll(d / kConfig, bytes);
         },
         kConfig, 1, "binary"},
        {"configuration UTF-16 without byte-order mark",
         [](const brokenfs::path& d) {
             std::string utf16;
             // Puts a zero after each byte, which for ASCII text is UTF-16 little-endian.
             // readAll() has returned a complete copy before the file is written again below.
             for (const char c : readAll(d / kConfig)) {
                 utf16 += c;
                 utf16 += '\0';
             }
             writeAll(d / kConfig, utf16);
         },
         kConfig, 1, "binary"},
        // avrdude.
        {"avrdude missing", [](const brokenfs::path& d) { brokenfs::remove(d / "avrdude"); },
         brokenfs::path::preferred_separator == '\\' ? "avrdude.exe" : "avrdude", 0, "not found", true},
        {"avrdude.conf missing", [](const brokenfs::path& d) { brokenfs::remove(d / "avrdude.conf"); }, "avrdude.conf", 0,
         "not found", true},
    };
#ifndef _WIN32
    // Links out of the release folder (the board would get what they point
    // to), and names that match several files where letter case counts.
    std::vector<BrokenRelease> links = {
        {"two files match another letter case",
         [=](const brokenfs::path& d) {
             // After the rename the release's own spelling is gone, so no exact match can settle
             // the choice between the two names, which differ in letter case only.
             brokenfs::rename(d / eep, d / "QV7_CONTROLLER_4.2.EEP");
             writeAll(d / "qv7_controller_4.2.EEP", readAll(d / "QV7_CONTROLLER_4.2.EEP"));
         },
         eep, 0, "several entries match"},
        {"image linked out of the release folder",
         [](const brokenfs::path& d) {
             // create_symlink fails when the name already exists, so the real image has to go
             // first.
             brokenfs::remove(d / "qv7_taper1.bin");
             brokenfs::create_symlink("/etc/passwd", d / "qv7_taper1.bin");
         },
         "qv7_taper1.bin", 0, "leads outside the release folder (to /etc/passwd)"},
        {"image in a folder linked out of the release folder",
         [](const brokenfs::path& d) {
             // A sibling of the release folder: "/tmp/rel" gives "/tmp/rel_outside". With a
             // separator at the end of d it would lie inside the folder instead. Deleting d does
             // not delete it.
             const auto outside = brokenfs::path(d.string() + "_outside");
             brokenfs::create_directories(outside);
             brokenfs::rename(d / "qv7_dsp_rev7.bin", outside / "qv7_dsp_rev7.bin");
             brokenfs::create_symlink(outside, d / "images");
             // The image is still a regular file; only the folder on the way to it is a link, so
             // the configuration has to name the path through that link.
             setKey(d, "dsp_rev_filename", "images/qv7_dsp_rev7.bin");
         },
         "images/qv7_dsp_rev7.bin", 0, "leads outside the release folder"},
        {"hex linked out of the release folder",
         [=](const brokenfs::path& d) {
             const auto outside = brokenfs::path(d.string() + "_outside.hex");
             // Copied before the original is removed, so the linked file keeps the intact content
             // and its place is the only fault. overwrite_existing accepts a copy left by an
             // earlier run.
             brokenfs::copy_file(d / hex, outside, brokenfs::copy_options::overwrite_existing);
             brokenfs::remove(d / hex);
             brokenfs::create_symlink(outside, d / hex);
         },
         hex, 0, "leads outside the release folder"},
    };
    // Appended at the end, so the shared cases keep the same positions in the table on Windows and
    // elsewhere.
    cases.insert(cases.end(), links.begin(), links.end());
#endif
    return cases;
}

}  // namespace testsupport
