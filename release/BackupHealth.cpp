#include "release/BackupHealth.h"

#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "release/ConfigText.h"
#include "release/Configuration.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace release {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxBackupBytes = 1u << 20;

bool parseInt(const std::string& text, std::int32_t& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc{} && ptr == end;
}

bool onlyBlanks(const std::vector<std::uint8_t>& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0 || c == 0xEF || c == 0xBB || c == 0xBF;
    });
}

// The identity lines and the parameter lines up to the first one that is
// not "number=number" (or the end of the file).
SettingsBackup readablePart(const std::vector<std::string>& lines)
{
    ConfigLines config;
    config.assign(lines);
    SettingsBackup b;
    b.serial = config.value("serial");
    b.firmwareVersion = config.value("firmware_version");
    b.fpgaVersion = config.value("fpga_version");
    b.userName = config.value("user_name");
    b.created = config.value("created");
    b.restored = config.value("restored");
    const auto ticked = [&](const char* name) { return asciiLowerCase(config.value(name)) == "true"; };
    b.restoreOrgan = ticked("restore_organ");
    b.restorePresets = ticked("restore_presets");
    b.restoreMidi = ticked("restore_midi");
    b.awaitsRestore = asciiLowerCase(config.value("awaits_restore")) != "false";
    b.statedDigest = asciiLowerCase(config.value("values_sha256"));
    std::size_t i = 0;
    while (i < lines.size() && lines[i].rfind("[Parameters]=", 0) != 0) ++i;
    for (++i; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == "[End]") break;
        if (line.empty()) continue;
        const auto eq = line.find('=');
        std::int32_t n = 0, v = 0;
        if (eq == std::string::npos || !parseInt(line.substr(0, eq), n) || !parseInt(line.substr(eq + 1), v)) break;
        b.values.emplace_back(static_cast<int>(n), v);
    }
    return b;
}

// The serial part of a backup's file name "qv7-<serial>-<time>.ini".
bool namedForSerial(const std::string& name, const std::string& serial)
{
    // "qv7-<serial>-" is the name less its "YYYYMMDD-HHMMSS.ini".
    const std::string model = backupFileName(serial, {});
    const std::string start = model.substr(0, model.size() - 19);
    return name.rfind(start, 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".ini") == 0;
}

std::vector<std::string> backupFilesOf(const std::string& dir, const std::string& serial)
{
    std::vector<std::string> paths;
    std::error_code ec;
    for (fs::directory_iterator it(platform::pathFromUtf8(dir), ec), end; !ec && it != end; it.increment(ec))
        if (namedForSerial(platform::pathToUtf8(it->path().filename()), serial))
            paths.push_back(platform::pathToUtf8(it->path()));
    // The time in the name sorts as text; newest first.
    std::sort(paths.rbegin(), paths.rend());
    return paths;
}

}  // namespace

BackupHealth examineBackup(const std::string& path)
{
    BackupHealth h;
    h.path = path;
    if (path.empty() || !platform::fileExists(path)) return h;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = platform::readFileBytes(path, kMaxBackupBytes);
    } catch (const std::exception& e) {
        h.state = BackupFileState::Damaged;
        h.problem = e.what();
        return h;
    }
    if (onlyBlanks(bytes)) {
        h.state = BackupFileState::Emptied;
        return h;
    }
    const std::vector<std::string> lines = platform::splitLines(platform::decodeText(bytes).utf8);
    try {
        h.readable = parseBackup(lines, path);
    } catch (const std::exception& e) {
        h.state = BackupFileState::Damaged;
        h.problem = e.what();
        h.readable = readablePart(lines);
        return h;
    }
    if (editedSinceWritten(h.readable)) {
        h.state = BackupFileState::Damaged;
        h.problem = "its values no longer give its values_sha256 line";
        h.edited = true;
        return h;
    }
    h.state = BackupFileState::Sound;
    return h;
}

std::string healthWords(const BackupHealth& h)
{
    switch (h.state) {
    case BackupFileState::Sound: return "is sound";
    case BackupFileState::Missing: return "is missing";
    case BackupFileState::Emptied: return "was emptied";
    case BackupFileState::Damaged: break;
    }
    return "is damaged (" + h.problem + "): " + std::to_string(h.readable.values.size()) +
           " of its values can be read";
}

std::vector<BackupHealth> damagedBackupsOf(const std::string& dir, const std::string& serial)
{
    std::vector<BackupHealth> found;
    if (dir.empty()) return found;
    for (const std::string& path : backupFilesOf(dir, serial)) {
        BackupHealth h = examineBackup(path);
        if (h.state == BackupFileState::Sound) continue;
        // A backup restored before it was damaged waits for nothing.
        // nor one taken on its own (backup), when that much can be read.
        if (h.state == BackupFileState::Damaged && (!h.readable.restored.empty() || !h.readable.awaitsRestore)) continue;
        found.push_back(std::move(h));
    }
    return found;
}

std::string backupWithDigest(const std::string& dir, const std::string& serial, const std::string& digest)
{
    if (dir.empty() || digest.empty()) return {};
    std::error_code ec;
    for (fs::directory_iterator it(platform::pathFromUtf8(dir), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = platform::pathToUtf8(it->path().filename());
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".ini") != 0) continue;
        const BackupHealth h = examineBackup(platform::pathToUtf8(it->path()));
        if (h.state == BackupFileState::Sound && h.readable.serial == serial && h.readable.statedDigest == digest)
            return h.path;
    }
    return {};
}

}  // namespace release
