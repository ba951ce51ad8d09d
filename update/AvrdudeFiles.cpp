/*
 * Prepares a HEX and an EEP path for avrdude: each file is read, judged, and either passed on
 * under its own path or copied without its byte-order mark. The constructor runs the flash file
 * first and the EEPROM file after it, and both share one problem text and one temporary folder. A
 * caller reads problem() before using the paths, and keeps the object alive while avrdude runs,
 * since the destructor deletes the copies.
 */
#include "update/AvrdudeFiles.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "release/IntelHex.h"
#include "release/ReleaseCheck.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>

namespace update {
namespace {

namespace fs = std::filesystem;

// As the release check reads them.
constexpr std::size_t kMaxControllerFileBytes = 4u << 20;

// A new folder only this user may enter, in the system's temporary folder;
// empty when none can be made.
std::string newPrivateFolder()
{
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return {};
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path folder = base / ("qv7flash-avrdude-" + std::to_string(random()));
        // A name already taken makes create_directory return false with no error, so an existing
        // folder is not adopted and the next attempt draws another number.
        if (fs::create_directory(folder, ec) && !ec) {
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
            return platform::pathToUtf8(folder);
        }
    }
    return {};
}

std::string fileNameOf(const std::string& path) { return platform::pathToUtf8(platform::pathFromUtf8(path).filename()); }

}  // namespace

AvrdudeFiles::AvrdudeFiles(const std::string& hexPath, const std::string& eepPath)
{
    flash_ = prepare(hexPath, true);
    // A problem with the flash file skips this step, so its message is not overwritten and eeprom_
    // stays empty.
    if (problem_.empty()) eeprom_ = prepare(eepPath, false);
}

AvrdudeFiles::~AvrdudeFiles()
{
    if (folder_.empty()) return;
    std::error_code ec;
    fs::remove_all(platform::pathFromUtf8(folder_), ec);
}

std::string AvrdudeFiles::prepare(const std::string& path, bool flash)
{
    std::vector<std::uint8_t> bytes;
    try {
        bytes = platform::readFileBytes(path, kMaxControllerFileBytes);
    } catch (const platform::FileError& e) {
        problem_ = path + ": cannot be read: " + e.what();
        return {};
    }
    // Both views point into bytes, which must outlive them; the copy below is written from body.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string_view body = release::withoutByteOrderMark(text);
    const release::ControllerFileVerdict verdict = release::judgeControllerFile(body, flash);
    if (!verdict.problem.empty()) {
        problem_ = path + (verdict.line > 0 ? " line " + std::to_string(verdict.line) : std::string{}) + ": " +
                   verdict.problem;
        return {};
    }
    // Equal sizes mean no mark was cut off, so the file can go to avrdude as it is.
    if (body.size() == text.size()) return path;

    // Made on first need and kept for the second file.
    if (folder_.empty()) folder_ = newPrivateFolder();
    if (folder_.empty()) {
        problem_ = path + ": starts with a byte-order mark, and no temporary folder could be made for a copy without it";
        return {};
    }
    const std::string copy = platform::pathToUtf8(platform::pathFromUtf8(folder_) / platform::pathFromUtf8(fileNameOf(path)));
    try {
        platform::writeFileAtomically(copy, std::vector<std::uint8_t>(body.begin(), body.end()));
        // What avrdude reads is what was judged: the copy read back.
        const std::vector<std::uint8_t> back = platform::readFileBytes(copy, kMaxControllerFileBytes);
        // The four-iterator form also compares lengths, so a truncated copy fails; the throw lands
        // in the catch just below and becomes problem_.
        if (!std::equal(back.begin(), back.end(), body.begin(), body.end()))
            throw platform::FileError("the copy " + copy + " does not read back as written");
    } catch (const platform::FileError& e) {
        problem_ = path + ": the copy without its byte-order mark could not be written: " + e.what();
        return {};
    }
    notes_.push_back(fileNameOf(path) + " starts with a byte-order mark; AVRdude gets a copy without it: " + copy);
    return copy;
}

}  // namespace update
