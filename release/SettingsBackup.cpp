/*
 * Turns a settings backup into lines of text and back, and finds such files in a folder. Writing
 * goes from writeBackup through backupLines to an atomic file write; reading goes from readBackup
 * through parseBackup, and markBackupRestored does both in turn. The searches order a board's
 * files by the time and sequence number in their names, opening a file only to learn whether it
 * still awaits a restore. Names must therefore keep the form that nameKey accepts.
 */
#include "release/SettingsBackup.h"

#include "release/ConfigText.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Sha256.h"
#include "platform/TextCodec.h"
#include "platform/UserDataDir.h"
#include "release/Configuration.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <tuple>

namespace release {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxBackupBytes = 1u << 20;  // a full backup is about 10 KiB
constexpr const char* kPrefix = "qv7-";
constexpr const char* kSuffix = ".ini";

struct Utc {
    int year;
    unsigned month, day;
    long hours, minutes, seconds;
};

// Rounds down rather than toward zero, so a time before 1970 still gives a clock time from
// 00:00:00 to 23:59:59 on the right day.
Utc utcOf(WallTime t)
{
    using namespace std::chrono;
    const auto secs = floor<seconds>(t);
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss hms{secs - day};
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
            static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
            static_cast<long>(hms.seconds().count())};
}

std::string flag(bool on) { return on ? "TRUE" : "FALSE"; }

// Clearing bit 0x20 turns a lower-case ASCII letter into its capital, so "true" and "True" match
// too. The length test keeps the loop inside the text.
bool isTrue(const std::string& v)
{
    if (v.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i)
        if ((v[i] & ~0x20) != "TRUE"[i]) return false;
    return true;
}

bool isFalse(const std::string& v)
{
    if (v.size() != 5) return false;
    for (std::size_t i = 0; i < 5; ++i)
        if ((v[i] & ~0x20) != "FALSE"[i]) return false;
    return true;
}

// Takes the whole text or nothing: "12" and "-5" parse, while "", "12x", " 12", "+12" and
// "2147483648" are refused. from_chars stops at the first foreign character, hence the test that
// it reached the end.
bool parseInt(const std::string& text, std::int32_t& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc{} && ptr == end;
}

std::string withoutControls(const std::string& s)
{
    std::string out;
    for (const char c : s)
        if (!isControlCharacter(c)) out.push_back(c);
    return out;
}

// The serial as it appears in a file name.
std::string safeSerial(const std::string& serial)
{
    std::string safe = serial.empty() ? std::string("unknown") : serial;
    for (char& c : safe)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-')) c = '_';
    return safe;
}

// The part of a backup's name after "qv7-<serial>-": time and an optional
// "-k" for a second backup within a second. Answers false for other names.
bool nameKey(const std::string& rest, std::string& time, int& sequence)
{
    // The shortest rest is 15 characters of time plus ".ini". "20261216-034907-2.ini" gives the
    // time "20261216-034907" and sequence 2; without "-2" the sequence is 1, and a written "-1" is
    // refused.
    if (rest.size() < 15 + 4 || rest.compare(rest.size() - 4, 4, kSuffix) != 0) return false;
    time = rest.substr(0, 15);
    // Also tells apart serials that begin alike: a search for "704" meets "12-20261216-034907.ini"
    // from the serial "704-12", and its dash at index 2 fails here.
    for (std::size_t i = 0; i < 15; ++i)
        if (i == 8 ? time[i] != '-' : (time[i] < '0' || time[i] > '9')) return false;
    const std::string more = rest.substr(15, rest.size() - 15 - 4);
    sequence = 1;
    if (more.empty()) return true;
    std::int32_t k = 0;
    if (more[0] != '-' || !parseInt(more.substr(1), k) || k < 2) return false;
    sequence = k;
    return true;
}

}  // namespace

std::string utcTimestamp(WallTime t)
{
    const Utc u = utcOf(t);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", u.year, u.month, u.day, u.hours,
                  u.minutes, u.seconds);
    return buffer;
}

std::string backupFileName(const std::string& serial, WallTime t)
{
    const Utc u = utcOf(t);
    char stamp[40];
    // The fixed field widths give the 15 characters nameKey expects, and let stamps compared as
    // text sort by time.
    std::snprintf(stamp, sizeof stamp, "%04d%02u%02u-%02ld%02ld%02ld", u.year, u.month, u.day, u.hours, u.minutes,
                  u.seconds);
    return kPrefix + safeSerial(serial) + "-" + stamp + kSuffix;
}

// Each field written here has to be read in parseBackup too, since markBackupRestored rebuilds the
// file from the parsed fields and would lose the rest.
std::vector<std::string> backupLines(const SettingsBackup& b)
{
    std::vector<std::string> lines = {
        "serial=" + b.serial,
        "firmware_version=" + b.firmwareVersion,
        "fpga_version=" + b.fpgaVersion,
        "user_name=" + withoutControls(b.userName),
        "created=" + b.created,
    };
    if (!b.restored.empty()) lines.push_back("restored=" + b.restored);
    if (!b.awaitsRestore) lines.push_back("awaits_restore=FALSE");
    lines.push_back("restore_organ=" + flag(b.restoreOrgan));
    lines.push_back("restore_presets=" + flag(b.restorePresets));
    lines.push_back("restore_midi=" + flag(b.restoreMidi));
    lines.push_back("values_sha256=" + valuesDigest(b));
    lines.push_back("[Parameters]=");
    for (const auto& [n, v] : b.values) lines.push_back(std::to_string(n) + "=" + std::to_string(v));
    lines.push_back("[End]");
    return lines;
}

// The values are hashed in sequence, so their order counts. Times, versions and restore flags are
// left out, so markBackupRestored can add its line without changing the digest. The user name
// loses its control characters as in backupLines, so the digest describes the text that reaches
// the file.
std::string valuesDigest(const SettingsBackup& b)
{
    std::string text = "serial=" + b.serial + "\nuser_name=" + withoutControls(b.userName) + "\n";
    for (const auto& [n, v] : b.values) text += std::to_string(n) + "=" + std::to_string(v) + "\n";
    return platform::sha256Hex(text);
}

bool editedSinceWritten(const SettingsBackup& b)
{
    return !b.statedDigest.empty() && b.statedDigest != valuesDigest(b);
}

SettingsBackup parseBackup(const std::vector<std::string>& lines, const std::string& source)
{
    ConfigLines config;
    config.assign(lines);
    SettingsBackup b;
    b.serial = config.value("serial");
    if (b.serial.empty()) throw platform::ConversionError("\"" + source + "\" is not a settings backup (no serial=)");
    b.firmwareVersion = config.value("firmware_version");
    b.fpgaVersion = config.value("fpga_version");
    b.userName = config.value("user_name");
    b.created = config.value("created");
    b.restored = config.value("restored");
    // Anything but FALSE, in any letter case, leaves the backup awaiting a restore, whereas the
    // restore_ flags below are off unless they say TRUE.
    b.awaitsRestore = !isFalse(config.value("awaits_restore"));
    b.statedDigest = asciiLowerCase(config.value("values_sha256"));
    b.restoreOrgan = isTrue(config.value("restore_organ"));
    b.restorePresets = isTrue(config.value("restore_presets"));
    b.restoreMidi = isTrue(config.value("restore_midi"));

    // The section as the configuration's: "[Parameters]=" up to "[End]".
    std::size_t i = 0;
    while (i < lines.size() && lines[i].rfind("[Parameters]=", 0) != 0) ++i;
    if (i == lines.size())
        throw platform::ConversionError("\"" + source + "\" is not a settings backup (no [Parameters]= line)");
    // Starts on the line after the section's header. The only return is at "[End]", so a file that
    // lost its tail is refused instead of yielding part of the values.
    for (++i; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == "[End]") return b;
        if (line.empty()) continue;
        const auto eq = line.find('=');
        std::int32_t n = 0, v = 0;
        if (eq == std::string::npos || !parseInt(line.substr(0, eq), n) || !parseInt(line.substr(eq + 1), v))
            throw platform::ConversionError("\"" + source + "\" line " + std::to_string(i + 1) + ": \"" + line +
                                            "\" is not a parameter number=value");
        b.values.emplace_back(static_cast<int>(n), v);
    }
    throw platform::ConversionError("\"" + source + "\" is cut short (no [End] line)");
}

std::string writeBackup(const std::string& dir, const SettingsBackup& backup, WallTime now)
{
    std::error_code ec;
    const fs::path folder = platform::pathFromUtf8(dir);
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder))
        throw platform::FileError("Cannot create folder \"" + dir + "\"" + (ec ? ": " + ec.message() : std::string{}));

    const std::string name = backupFileName(backup.serial, now);
    fs::path path = folder / platform::pathFromUtf8(name);
    // Looks for the first free name: with "qv7-70412-20261216-034907.ini" taken, cutting the four
    // characters of ".ini" and adding the number gives "qv7-70412-20261216-034907-2.ini". nameKey
    // reads the unnumbered name as sequence 1, so counting starts at 2.
    for (int k = 2; fs::exists(path); ++k)
        path = folder / platform::pathFromUtf8(name.substr(0, name.size() - 4) + "-" + std::to_string(k) + kSuffix);

    const std::string text = platform::joinLinesCrLf(backupLines(backup), true);
    const std::string file = platform::pathToUtf8(path);
    platform::writeFileAtomically(file, platform::encodeText(text, platform::TextEncoding::Utf8Bom));
    return file;
}

SettingsBackup readBackup(const std::string& path)
{
    const platform::DecodedText text = platform::decodeText(platform::readFileBytes(path, kMaxBackupBytes));
    return parseBackup(platform::splitLines(text.utf8), path);
}

void markBackupRestored(const std::string& path, WallTime now)
{
    // Parsed before anything is written, so a file that is not a backup throws and stays as it is.
    SettingsBackup backup = readBackup(path);
    backup.restored = utcTimestamp(now);
    const std::string text = platform::joinLinesCrLf(backupLines(backup), true);
    platform::writeFileAtomically(path, platform::encodeText(text, platform::TextEncoding::Utf8Bom));
}

bool awaitsRestore(const SettingsBackup& b) { return b.restored.empty() && b.awaitsRestore; }

namespace {

// The backups of `serial` in `dir` by the time in their names, newest first;
// with `unrestoredOnly`, those that awaitsRestore (unreadable files passed over).
std::vector<std::string> backupsOf(const std::string& dir, const std::string& serial, bool unrestoredOnly)
{
    const std::string start = kPrefix + safeSerial(serial) + "-";
    std::vector<std::tuple<std::string, int, std::string>> found;  // time, sequence, path
    std::error_code ec;
    // A folder that cannot be opened leaves the list empty. An error while stepping ends the loop
    // with the names found so far.
    for (fs::directory_iterator it(platform::pathFromUtf8(dir), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = platform::pathToUtf8(it->path().filename());
        if (name.rfind(start, 0) != 0) continue;
        std::string time;
        int sequence = 0;
        if (nameKey(name.substr(start.size()), time, sequence))
            found.emplace_back(time, sequence, platform::pathToUtf8(it->path()));
    }
    // Sorting through reverse iterators puts the greatest first. The sequence is compared as a
    // number, so within one second "-10" counts as newer than "-2", which comparing the names as
    // text would reverse.
    std::sort(found.rbegin(), found.rend());
    std::vector<std::string> paths;
    for (const auto& [time, sequence, path] : found) {
        if (!unrestoredOnly) {
            paths.push_back(path);
            continue;
        }
        // One damaged file must not hide the others, so its error ends here and the search goes
        // on.
        try {
            if (awaitsRestore(readBackup(path))) paths.push_back(path);
        } catch (const std::exception&) {
            // Not readable as a backup: not offered.
        }
    }
    return paths;
}

}  // namespace

std::string newestBackup(const std::string& dir, const std::string& serial, bool unusedOnly)
{
    const std::vector<std::string> paths = backupsOf(dir, serial, unusedOnly);
    return paths.empty() ? std::string() : paths.front();
}

std::vector<std::string> unrestoredBackups(const std::string& dir, const std::string& serial)
{
    return backupsOf(dir, serial, true);
}

std::string defaultBackupDir()
{
    const std::string base = platform::userDataDir();
    // Without this test the result would be the relative path "qv7flash/backups", below whatever
    // the current folder is.
    if (base.empty()) return {};
    return platform::pathToUtf8(platform::pathFromUtf8(base) / "qv7flash" / "backups");
}

}  // namespace release
