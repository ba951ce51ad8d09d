/*
 * Checks a release folder before an update and collects the findings as report items: OK, warning
 * or problem. checkReleaseFolder loads the configuration into a ReleaseSources and passes it to
 * checkRelease, which runs one Checker over it; a caller that already holds the lines can enter at
 * checkRelease. The Checker judges the configuration's text first and stops if that fails, because
 * the later steps look their settings up in the lines_ filled there. fileNames reports unfit file
 * names, and controller and image then pass over those names silently, so one bad name is not
 * reported twice. ReleaseReport::ok finally asks whether an item refuses the release.
 */
#include "release/ReleaseCheck.h"

#include "platform/ReplyNumber.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "release/AvrdudeLocation.h"
#include "release/ConfigText.h"
#include "release/Configuration.h"
#include "release/IntelHex.h"
#include "release/ParameterSection.h"
#include "release/ReleaseFile.h"
#include "release/ReleaseFileName.h"
#include "release/UserName.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace release {
namespace {

// Ctrl-Z, with the blanks and line ends around it.
constexpr const char* kEndOfFileMarks = "\x1A \t\r";

constexpr std::size_t kMaxConfigBytes = 16u << 20;  // as the window loads it
// A HEX file for 64 KiB of flash is under 200 KB; far beyond that it is no controller file.
constexpr std::size_t kMaxHexBytes = 4u << 20;
// Problem or warning lines of one kind reported before the rest are only counted.
constexpr std::size_t kMaxProblemsPerCheck = 20;

// The settings besides the image names (imageKeys).
const std::array<const char*, 7> kSettingKeys = {"firmware_name", "firmware_version", "avr_filename",
                                                 "new_user_name", "restore_organ", "restore_presets",
                                                 "restore_midi"};

struct ImageKey {
    // Must be written in lower case: isKnownKey and lineOfKey lower only the configuration's side
    // before they compare.
    std::string key;
    std::string subject;
};

// Every configuration key that names an image, in upload order.
const std::vector<ImageKey>& imageKeys()
{
    // Built once, on the first call, and shared afterwards, so the returned reference stays valid.
    // It holds 15 keys: 1 FPGA, 8 scan cores, 1 DSP, 4 tapers and 1 FIR. The scan cores count from
    // 0 and the tapers from 1, as their names in the configuration do.
    static const std::vector<ImageKey> keys = [] {
        std::vector<ImageKey> k{{"fpga_filename", "FPGA image"}};
        for (int i = 0; i < 8; ++i)
            k.push_back({"scancore" + std::to_string(i) + "_filename", "scan core " + std::to_string(i) + " image"});
        k.push_back({"dsp_rev_filename", "DSP image"});
        for (int i = 1; i <= 4; ++i)
            k.push_back({"taper" + std::to_string(i) + "_filename", "taper " + std::to_string(i) + " image"});
        k.push_back({"fir_coeff_filename", "FIR coefficient image"});
        return k;
    }();
    return keys;
}

// The name is compared whole, blanks included: "FPGA_Filename" is known, "fpga_filename " with a
// trailing blank is not.
bool isKnownKey(const std::string& name)
{
    const std::string lower = asciiLowerCase(name);
    for (const char* key : kSettingKeys)
        if (lower == key) return true;
    for (const ImageKey& k : imageKeys())
        if (lower == k.key) return true;
    return false;
}

// 1-based line of the first line named `key` (letter case ignored); 0 when none.
std::size_t lineOfKey(const std::vector<std::string>& lines, const std::string& key)
{
    // Stops at the first match, by the same rule as ConfigLines::value, so the line number
    // reported belongs to the value that is used. `key` must come in lower case. Returning i + 1
    // keeps 0 free for "no such line".
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto eq = lines[i].find('=');
        if (eq != std::string::npos && asciiLowerCase(lines[i].substr(0, eq)) == key) return i + 1;
    }
    return 0;
}

// "0x" and at least four hexadecimal digits.
std::string hexAddress(std::uint64_t v)
{
    // Room for the longest result: "0x", 16 digits of a 64-bit value and the closing zero make 19
    // characters. Short values are padded: 0x1F becomes "0x001F".
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%04llX", static_cast<unsigned long long>(v));
    return buffer;
}

// Good for one run: report_ only grows, so a second run() would append the same findings again. It
// keeps a reference to the sources, which must outlive it.
class Checker {
public:
    explicit Checker(const ReleaseSources& s) : s_(s) {}

    ReleaseReport run()
    {
        // With an unreadable configuration lines_ is still empty, and the steps below would report
        // settings as missing that merely could not be read. The report then holds just the one
        // problem.
        if (!configuration()) return report_;
        firmwareVersion();
        fileNames();
        userName();
        restoreFlags();
        controller();
        for (const ImageKey& k : imageKeys()) image(k);
        parameterSection();
        return report_;
    }

private:
    // An OK item has no file, line or problem text, and its severity stays at the struct's
    // default.
    void ok(const std::string& subject) { report_.items.push_back({subject, {}, 0, {}}); }
    void problem(const std::string& subject, const std::string& file, std::size_t line, const std::string& what)
    {
        report_.items.push_back({subject, file, line, what, CheckSeverity::Problem});
    }
    void warning(const std::string& subject, const std::string& file, std::size_t line, const std::string& what)
    {
        report_.items.push_back({subject, file, line, what, CheckSeverity::Warning});
    }
    // Empty both for a missing key and for a key with nothing after "="; where the difference
    // matters, lineOfKey tells them apart by returning 0 for the missing one.
    std::string value(const std::string& key) const { return lines_.value(key); }
    bool configured(const std::string& key) const { return isConfigured(value(key)); }

    bool configuration()
    {
        const std::string subject = "configuration";
        // A loading problem comes before the text check: checkReleaseFolder leaves the lines empty
        // in that case, and the text check would call the file empty instead of giving the real
        // cause.
        if (!s_.configProblem.empty()) {
            problem(subject, s_.configName, 0, s_.configProblem);
            return false;
        }
        std::size_t line = 0;
        if (const std::string what = configurationTextProblem(s_.configLines, line); !what.empty()) {
            problem(subject, s_.configName, line, what);
            return false;
        }
        report_.configurationRead = true;
        // Takes a copy for lookups by name. The original lines in s_ remain in use wherever a line
        // number or a scan over the whole file is needed.
        lines_.assign(s_.configLines);
        ok(subject + " " + s_.configName);
        return true;
    }

    void firmwareVersion()
    {
        const std::string subject = "firmware version";
        const std::string v = value("firmware_version");
        const std::size_t line = lineOfKey(s_.configLines, "firmware_version");
        // Two characters or fewer are taken as version 0: the organ settings
        // are then carried only to a board that reports a version below 0.1.
        if (utf8CharCount(v) <= 2)
            return warning(subject, s_.configName, line,
                           (v.empty() ? std::string(line == 0 ? "firmware_version is missing" : "firmware_version is empty")
                                      : "firmware_version " + quotedForProblem(v) + " has 2 characters or fewer") +
                               " and is taken as 0; organ settings will NOT be carried");
        // Parsed only to see whether it throws; the number itself is not used. A value such as
        // "1.2" has 3 characters and gets here, while "12" has 2 and has already ended in the
        // warning above.
        try {
            (void)platform::floatOfReply(v);
            ok(subject + " " + quotedForProblem(v));
        } catch (const platform::ConversionError&) {
            problem(subject, s_.configName, line, "firmware_version " + quotedForProblem(v) + " is not a number");
        }
    }

    // Keys that name files: a name must stay below the release folder, and a
    // key with a blank before "=" supplies nothing. A value of 3 characters
    // or fewer names no file (the release leaves that part out).
    void fileNames()
    {
        // Walks the raw lines instead of asking value(): a key with a blank before "=" does not
        // match there, so the lookup would see it as not configured and the mistake would go
        // unnoticed.
        const std::string subject = "file names";
        std::vector<std::string> keys{"avr_filename"};
        for (const ImageKey& k : imageKeys()) keys.push_back(k.key);
        // This method adds items only for problems, so an unchanged count at the end means that no
        // name was at fault and a single OK item covers them all.
        const std::size_t before = report_.items.size();
        for (std::size_t i = 0; i < s_.configLines.size(); ++i) {
            const std::string& line = s_.configLines[i];
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string name = line.substr(0, eq);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
            // The trimmed name is shorter than the "=" position exactly when blanks were removed.
            // For "avr_filename =a.hex" the "=" is at 13 and the trimmed name has 12 characters.
            const bool blankBeforeEquals = name.size() != eq;
            name = asciiLowerCase(name);
            for (const std::string& key : keys) {
                if (name != key) continue;
                if (blankBeforeEquals) {
                    problem(subject, s_.configName, i + 1,
                            key + " has a blank before \"=\" and so names no file; remove the blank");
                } else if (lineOfKey(s_.configLines, key) == i + 1) {
                    // Reached only on the first line of the key, the one that supplies the value.
                    // A repeated key further down has no effect, so its name is not judged.
                    const std::string v = line.substr(eq + 1);
                    if (!isConfigured(v)) continue;
                    if (const std::string what = releaseFileNameProblem(v); !what.empty())
                        problem(subject, s_.configName, i + 1, key + " " + quotedForProblem(v) + " " + what);
                }
            }
        }
        if (report_.items.size() == before) ok(subject);
    }

    void userName()
    {
        const std::string subject = "new user name";
        const std::string name = value("new_user_name");
        const std::size_t line = lineOfKey(s_.configLines, "new_user_name");
        // A missing or empty name is a normal choice and gives an OK item. A short one was
        // probably meant as a name, so it gives a warning; there the line number is real, because
        // a non-empty value comes from an existing line.
        if (!isConfigured(name)) {
            if (name.empty()) return ok(subject + " (none)");
            return warning(subject, s_.configName, line,
                           "new_user_name " + quotedForProblem(name) +
                               " has 3 characters or fewer and so names none; QV7 keeps its user name");
        }
        if (const std::string what = userNameProblem(name); !what.empty())
            return problem(subject, s_.configName, line, what);
        ok(subject);
    }

    // "TRUE" in any letter case ticks a group; a value that looks meant
    // ("TRUE " with a blank, "yes", "1") does not, which the user is told.
    void restoreFlags()
    {
        static const std::array<std::pair<const char*, const char*>, 3> flags = {
            {{"restore_organ", "organ settings"}, {"restore_presets", "presets"}, {"restore_midi", "MIDI CCs"}}};
        for (const auto& [key, group] : flags) {
            const std::string v = value(key);
            // Adds no OK item: a flag that is TRUE in any letter case, or whose value does not
            // look meant as TRUE, leaves no trace in the report.
            if (equalsIgnoringCase(v, "TRUE") || !looksMeantAsTrue(v)) continue;
            warning("restore flags", s_.configName, lineOfKey(s_.configLines, key),
                    std::string(key) + "=" + quotedForProblem(v) + " is not TRUE: " + group + " will NOT be carried");
        }
    }

    // The file `name` as configured: found in another letter case (a
    // warning naming both), several candidates or a link out of the folder
    // (a problem), or the path where it is not.
    std::optional<std::string> locate(const std::string& subject, const std::string& name)
    {
        // An empty result means that the problem is already in the report, so callers just return.
        // A path that comes back need not exist: a missing file is left to fileProblem, which
        // words it as "not found".
        const ReleaseFile file = findReleaseFile(s_.appDir, name);
        if (!file.ambiguity.empty()) {
            problem(subject, name, 0, "not found as written; " + file.ambiguity);
            return std::nullopt;
        }
        if (!file.foundAs.empty())
            warning(subject, name, 0,
                    "not found as written; taken in another letter case: " + file.foundAs +
                        " (the only match in the release folder)");
        // The link check runs only on a file that exists; for a missing one the caller's "not
        // found" is the finding to show.
        if (platform::fileExists(file.path))
            if (const std::string what = outsideReleaseFolderProblem(s_.appDir, file.path); !what.empty()) {
                problem(subject, name, 0, what);
                return std::nullopt;
            }
        return file.path;
    }

    void controller()
    {
        // Without a controller file avrdude has nothing to write here, so a release without one is
        // not held up by a missing avrdude.
        if (!configured("avr_filename")) return;
        const std::string hexName = value("avr_filename");
        if (!releaseFileNameProblem(hexName).empty()) return;  // reported under file names

        // Program and configuration are judged separately, so one run can report both as missing.
        const AvrdudeLocation avrdude = locateAvrdude(s_.appDir, s_.systemAvrdude, s_.systemAvrdudeConf);
        if (avrdude.program.empty())
            problem("avrdude", avrdudeProgramName(), 0, "not found in the release folder nor installed on the system");
        else
            ok("avrdude " + avrdude.program);
        if (avrdude.conf.empty())
            problem("avrdude configuration", "avrdude.conf", 0,
                    "not found in the release folder nor installed on the system");
        else
            ok("avrdude configuration " + avrdude.conf);

        hexFile("controller flash file", hexName, true);
        // The EEPROM file has no key of its own. Its name follows from the flash file's, so
        // configuring avr_filename requires both files to be present.
        hexFile("controller EEPROM file", eepromFileFor(hexName), false);
    }

    // Both files must hold data: avrdude erases the chip (flash, and the
    // EEPROM unless a fuse keeps it) before it writes them.
    void hexFile(const std::string& subject, const std::string& name, bool flash)
    {
        const std::optional<std::string> located = locate(subject, name);
        if (!located) return;
        const std::string& path = *located;
        std::vector<std::uint8_t> bytes;
        // Checked before reading so that a missing, empty or oversized file gets its own wording.
        // The read below can still fail, for instance when the file changes in between, and that
        // too becomes a problem item instead of an exception leaving the check.
        if (const std::string what = fileProblem(path, kMaxHexBytes, false); !what.empty())
            return problem(subject, name, 0, what);
        try {
            bytes = platform::readFileBytes(path, kMaxHexBytes);
        } catch (const platform::FileError& e) {
            return problem(subject, name, 0, std::string("cannot be read: ") + e.what());
        }
        // A view into `bytes`, which must stay alive and unchanged while the text is in use.
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The mark is taken off first, as the reader would otherwise treat the first record's line
        // as no record. Line numbers stay right, since the mark contains no line break. `text`
        // itself keeps the mark for the test further down.
        const ControllerFileVerdict verdict = judgeControllerFile(withoutByteOrderMark(text), flash);
        if (!verdict.problem.empty()) return problem(subject, name, verdict.line, verdict.problem);
        const IntelHexSummary& hex = verdict.hex;
        // From here on there are only warnings: the file counts as OK and may still have warning
        // items after this one.
        ok(subject + " " + name);
        if (startsWithByteOrderMark(text))
            warning(subject, name, 1,
                    "starts with a UTF-8 byte-order mark, which avrdude would read as text before the first record; "
                    "avrdude gets a copy without it");
        if (!flash && hex.dataRecords == 0)
            warning(subject, name, 0,
                    "holds no EEPROM data (only an end-of-file record); avrdude writes no EEPROM bytes");
        for (const IntelHexNote& note : hex.warnings) warning(subject, name, note.line, note.what);
        // endAddress is one past the last byte, so data ending exactly at the limit gives no
        // warning, and the message subtracts 1 to name the last address in use.
        if (flash && hex.endAddress > kBootSectionWarning)
            warning(subject, name, hex.endAddressLine,
                    "data at " + hexAddress(kBootSectionWarning) + " or above (up to " +
                        hexAddress(hex.endAddress - 1) +
                        ") may overlap the bootloader section; avrdude's verify will tell");
    }

    // Empty when `path` is a readable regular file of 1 to `maxBytes` bytes;
    // else what is wrong. `imageLimit` words the size limit as an image's.
    static std::string fileProblem(const std::string& path, std::size_t maxBytes, bool imageLimit)
    {
        std::error_code ec;
        const auto p = platform::pathFromUtf8(path);
        // Follows links, so the target is judged. The error_code forms are used here and for the
        // size so that a file system error becomes a text, not an exception.
        const auto status = std::filesystem::status(p, ec);
        if (ec || !std::filesystem::exists(status)) return "not found";
        if (!std::filesystem::is_regular_file(status)) return "is not a regular file";
        // Asked only after the regular-file test, because the size of a folder or device has no
        // portable meaning.
        const auto size = std::filesystem::file_size(p, ec);
        if (ec) return "its size cannot be read: " + ec.message();
        if (size == 0) return "is empty";
        if (size > maxBytes)
            return "holds " + std::to_string(size) + " bytes, more than " +
                   (imageLimit ? "the " + std::to_string(maxBytes) + " bytes an image may have"
                               : std::to_string(maxBytes) + " bytes");
        // Type and size can be known without the right to read the file, so one byte is read as
        // proof. The file is known to hold at least one, so a failed read means it cannot be read.
        std::ifstream in(p, std::ios::binary);
        char first = 0;
        if (!in || !in.read(&first, 1)) return "cannot be read";
        return {};
    }

    // Checks only that the file is there, readable and within the image size limit; the image's
    // content is not looked at.
    void image(const ImageKey& k)
    {
        if (!configured(k.key)) return;
        const std::string name = value(k.key);
        if (!releaseFileNameProblem(name).empty()) return;  // reported under file names
        const std::optional<std::string> located = locate(k.subject, name);
        if (!located) return;
        if (const std::string what = fileProblem(*located, kMaxImageBytes, true); !what.empty())
            return problem(k.subject, name, 0, what);
        ok(k.subject + " " + name);
    }

    void parameterSection()
    {
        const std::string subject = "parameter section";
        const ParameterSection section = readParameterSection(s_.configLines);
        if (!section.present) return ok(subject + " (none)");
        // The count is given only when nothing is refused, because one problem keeps the whole
        // section from being sent. Warnings do not prevent the OK item.
        if (section.problems.empty()) ok(subject + " (" + std::to_string(section.entries.size()) + " lines to send)");
        listed(subject, section.problems, CheckSeverity::Problem);
        listed(subject, section.warnings, CheckSeverity::Warning);
        if (section.endLine == 0) {
            // Without "[End]" the section runs to the last line and sends
            // the settings that follow it as parameter lines.
            for (std::size_t i = section.headerLine; i < s_.configLines.size(); ++i) {
                const std::string& line = s_.configLines[i];
                const auto eq = line.find('=');
                if (eq == std::string::npos || !isKnownKey(line.substr(0, eq))) continue;
                // Placed at the header, where the section begins, with the first affected setting
                // named in the text. One such setting is enough to show the mistake, so the scan
                // ends there.
                warning(subject, s_.configName, section.headerLine,
                        "no [End] line: the section runs to the last line and sends the settings after it to the "
                        "board, from line " + std::to_string(i + 1) + " (" + quotedForProblem(line) + ")");
                break;
            }
        }
    }

    void listed(const std::string& subject, const std::vector<ParameterSectionNote>& notes, CheckSeverity severity)
    {
        for (std::size_t i = 0; i < notes.size(); ++i) {
            // With 25 notes, the first 20 are listed and a last item says "5 more problem lines".
            // That item keeps the severity of the others. Problems and warnings come in separate
            // calls, so each kind has its own limit of 20.
            if (i == kMaxProblemsPerCheck) {
                report_.items.push_back({subject, s_.configName, 0,
                                         std::to_string(notes.size() - kMaxProblemsPerCheck) + " more " +
                                             (severity == CheckSeverity::Problem ? "problem" : "warning") + " lines",
                                         severity});
                break;
            }
            report_.items.push_back({subject, s_.configName, notes[i].line, notes[i].what, severity});
        }
    }

    const ReleaseSources& s_;
    // Empty until configuration() succeeds; value() and configured() find nothing before that.
    ConfigLines lines_;
    ReleaseReport report_;
};

}  // namespace

std::string ReleaseCheckItem::where() const
{
    if (file.empty()) return subject;
    return line > 0 ? file + " line " + std::to_string(line) : file;
}

std::string ReleaseCheckItem::text() const
{
    if (ok()) return "OK: " + subject;
    return (isWarning() ? "Warning: " : "") + subject + ": " + (file.empty() ? std::string{} : where() + ": ") +
           problem;
}

bool ReleaseReport::ok() const
{
    for (const auto& item : items)
        if (item.refuses()) return false;
    // An empty report is not OK: a report that was never filled must not pass for a successful
    // check.
    return !items.empty();
}

std::vector<ReleaseCheckItem> ReleaseReport::problems() const
{
    // Copies in report order, so the result stays usable after the report is gone.
    std::vector<ReleaseCheckItem> out;
    for (const auto& item : items)
        if (item.refuses()) out.push_back(item);
    return out;
}

std::vector<ReleaseCheckItem> ReleaseReport::warnings() const
{
    std::vector<ReleaseCheckItem> out;
    for (const auto& item : items)
        if (item.isWarning()) out.push_back(item);
    return out;
}

std::string configurationTextProblem(const std::vector<std::string>& lines, std::size_t& line)
{
    // Set to a line number only for binary data; the other findings concern the whole text and
    // leave it at 0.
    line = 0;
    // Ctrl-Z after the last line (an old editor's end-of-file mark) is no
    // binary data; the lines before it are read as they are.
    std::size_t end = lines.size();
    while (end > 0 && lines[end - 1].find_first_not_of(kEndOfFileMarks) == std::string::npos) --end;
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t at = 0; at < lines[i].size(); ++at) {
            const char c = lines[i][at];
            // For the lines "a=1", "b=2" plus Ctrl-Z, and a lone Ctrl-Z, `end` is 2. The last line
            // lies past `end`, and in the second only marks follow from the Ctrl-Z on, so both are
            // accepted. A Ctrl-Z with text after it, in its line or a later one, counts as binary
            // data.
            const bool endMark = c == '\x1A' && (i >= end || (i + 1 == end && lines[i].find_first_not_of(
                                                                                  kEndOfFileMarks, at) == std::string::npos));
            if (isControlCharacter(c) && c != '\t' && !endMark) {
                line = i + 1;
                return "holds binary data, not text (UTF-16 needs its byte-order mark)";
            }
        }
    // Judged after the binary test, so that a binary file without line breaks is called binary and
    // not a single line.
    if (lines.size() <= 1) return lines.empty() ? "is empty" : "holds a single line, no configuration";
    for (const std::string& l : lines) {
        const auto eq = l.find('=');
        // One known setting is enough to accept the text as a configuration; unknown names beside
        // it are not reported.
        if (eq != std::string::npos && isKnownKey(l.substr(0, eq))) return {};
    }
    return "names none of the settings (firmware_name, firmware_version, avr_filename, ...)";
}

std::string missingConfigurationProblem(const std::string& appDir)
{
    std::error_code ec;
    // Separates a wrong folder from a folder that merely lacks the file. With `ec` a failed query
    // returns false instead of throwing.
    if (!std::filesystem::is_directory(platform::pathFromUtf8(appDir), ec))
        return "the release folder " + appDir + " does not exist";
    return "not found in the release folder " + appDir;
}

ReleaseReport checkReleaseFolder(const std::string& appDir, const std::string& configName,
                                 const std::string& systemAvrdude, const std::string& systemAvrdudeConf)
{
    ReleaseSources sources{appDir, configName, {}, {}, systemAvrdude, systemAvrdudeConf};
    // Plain joining: appDir has to end with its path separator.
    const std::string path = appDir + configName;
    if (!platform::fileExists(path)) {
        sources.configProblem = missingConfigurationProblem(appDir);
    } else {
        try {
            const platform::DecodedText text = platform::decodeText(platform::readFileBytes(path, kMaxConfigBytes));
            sources.configLines = platform::splitLines(text.utf8);
        } catch (const platform::FileError& e) {
            // A read failure travels as text in the sources, so the caller gets an ordinary report
            // with one problem in it.
            sources.configProblem = std::string("cannot be read: ") + e.what();
        }
    }
    return checkRelease(sources);
}

ControllerFileVerdict judgeControllerFile(std::string_view text, bool flash)
{
    ControllerFileVerdict v;
    v.hex = readIntelHex(text);
    const IntelHexSummary& hex = v.hex;
    if (!hex.valid()) {
        // The reading stopped at this problem, so the counts and addresses cover only the part
        // before it and are not judged.
        v.problem = hex.problem;
        v.line = hex.problemLine;
    } else if (flash && hex.dataRecords == 0) {
        // avrdude 7.1 writes an EEPROM file of only an end record without
        // complaint, and the settings restore brings the owner's values
        // back; a flash file without data leaves no firmware.
        v.problem = "holds no data records; avrdude would erase the controller's flash and write nothing";
    } else if (const std::uint32_t limit = flash ? kFlashBytes : kEepromBytes; hex.endAddress > limit) {
        // For flash, a 16-byte record at 0x10000 ends at 0x10010, beyond 64 KiB, and the message
        // names 0x1000F as the last address. An EEPROM file without data has end address 0 and
        // passes.
        v.problem = "data up to address " + hexAddress(hex.endAddress - 1) + " lies beyond the " +
                    (flash ? "flash's 64 KiB" : "EEPROM's " + std::to_string(kEepromBytes) + " bytes");
        v.line = hex.endAddressLine;
    }
    return v;
}

std::string eepromFileFor(const std::string& hexPath)
{
    const auto nameStart = hexPath.find_last_of("/\\");
    const auto dot = hexPath.find_last_of('.');
    // Only a dot in the last path part starts an extension: "main.hex" gives "main.eep", while
    // "v1.2/main" has its last dot before the slash and gives "v1.2/main.eep".
    if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart)) return hexPath + ".eep";
    return hexPath.substr(0, dot) + ".eep";
}

// The Checker lives only for this expression, so its reference to `sources` stays valid
// throughout, and the report is returned by value.
ReleaseReport checkRelease(const ReleaseSources& sources) { return Checker(sources).run(); }

}  // namespace release
