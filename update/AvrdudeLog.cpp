/*
 * Follows avrdude's log file while it grows and then judges the run from its lines. LogFollower
 * reads on from a stored offset, splits the bytes into raw lines and decodes each one when it is
 * handed out; poll() gives the finished lines, and finish() adds the unended rest. The collected
 * lines then go with the process result to judgeAvrdude, which uses readAvrdudeReach to tell how
 * far the programming got.
 */
#include "update/AvrdudeLog.h"

#include "platform/Files.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace update {

namespace {
constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";
}

LogFollower::LogFollower(std::string path, std::size_t limit) : path_(std::move(path)), limit_(limit) {}

std::string LogFollower::decoded(const std::string& bytes)
{
    // Decided line by line: a lone byte 0xE9 is not valid UTF-8, so that line is read as code page
    // 1252, while other lines stay UTF-8.
    return platform::isValidUtf8(bytes) ? bytes : platform::cp1252ToUtf8(bytes);
}

void LogFollower::readMore()
{
    if (offset_ >= limit_) return;
    // Opened anew on each call; if the file is not there yet, offset_ stays put and a later poll
    // tries again.
    std::ifstream in(platform::pathFromUtf8(path_), std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(offset_));
    if (!in) return;
    // Capped so that no byte past the limit is read: with a limit of 100000, the first read asks
    // for 65536 bytes and the next for 34464.
    std::string chunk(std::min<std::uint64_t>(limit_ - offset_, 64u * 1024u), '\0');
    for (;;) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        offset_ += got;
        for (std::size_t i = 0; i < got; ++i) {
            const char c = chunk[i];
            // The flag is a member because CR and LF may fall into different chunks or polls;
            // "a\r\nb" thus ends one line, not two, while a lone CR ends a line as well.
            if (skipLineFeed_) {
                skipLineFeed_ = false;
                if (c == '\n') continue;
            }
            if (c == '\r' || c == '\n') {
                ended_.push_back(pending_);
                pending_.clear();
                skipLineFeed_ = c == '\r';
            } else {
                pending_ += c;
            }
        }
        if (offset_ >= limit_) break;
        chunk.resize(std::min<std::uint64_t>(limit_ - offset_, chunk.size()));
    }
}

std::vector<std::string> LogFollower::poll()
{
    readMore();
    std::vector<std::string> lines;
    lines.reserve(ended_.size());
    for (std::string& raw : ended_) {
        // A mark can stand only at the head of the first line; it is removed as raw bytes, before
        // decoding.
        if (atStart_ && raw.rfind(kUtf8Bom, 0) == 0) raw.erase(0, 3);
        atStart_ = false;
        lines.push_back(decoded(raw));
    }
    ended_.clear();
    return lines;
}

std::string LogFollower::partialLine() const
{
    std::string raw = pending_;
    // atStart_ is left as it is, because pending_ still holds the mark and the next call must
    // strip it again.
    if (atStart_ && raw.rfind(kUtf8Bom, 0) == 0) raw.erase(0, 3);
    return decoded(raw);
}

std::vector<std::string> LogFollower::finish()
{
    std::vector<std::string> lines = poll();
    if (!pending_.empty()) {
        lines.push_back(partialLine());
        pending_.clear();
    }
    return lines;
}

// --- judging the run --------------------------------------------------------

namespace {

bool contains(const std::string& line, const char* phrase) { return line.find(phrase) != std::string::npos; }

// Lines avrdude prints when it gives up, not per attempt.
constexpr std::array<const char*, 2> kFinalFailures = {"unable to open programmer", "initialization failed"};

}  // namespace

// The flags are only ever set, so a later line cannot undo a stage already reached. Line order
// matters for the progress bar, which does not name its memory: the latest "writing" line decides
// whose it is.
AvrdudeReach readAvrdudeReach(const std::vector<std::string>& logLines)
{
    AvrdudeReach r;
    // Which memory the next "Writing |" bar belongs to.
    enum class Writing { None, Flash, Eeprom } writing = Writing::None;
    for (const std::string& line : logLines) {
        if (contains(line, "AVR device initialized") || contains(line, "device signature =")) r.synced = true;
        if (contains(line, "erasing chip")) r.erased = true;
        if (contains(line, "bytes flash ...") && contains(line, "writing")) {
            r.flashWriteBegun = true;
            writing = Writing::Flash;
        }
        if (contains(line, "bytes eeprom ...") && contains(line, "writing")) {
            r.eepromWriteBegun = true;
            writing = Writing::Eeprom;
        }
        if (contains(line, "bytes of flash verified")) r.flashVerified = true;
        if (contains(line, "bytes of eeprom verified")) r.eepromVerified = true;
        // Bars that follow the EEPROM line are ignored, so they cannot replace the percentage
        // reached for flash.
        if (writing == Writing::Flash && line.rfind("Writing |", 0) == 0) {
            // "Writing | ####---- | 25% 5.96s": the number before the last '%'.
            const auto percent = line.rfind('%');
            if (percent != std::string::npos) {
                std::size_t from = percent;
                while (from > 0 && line[from - 1] >= '0' && line[from - 1] <= '9') --from;
                // For "25% 5.96s", from steps back over two digits and "25" is parsed; with no
                // digit before the sign, the previous value stays.
                if (from < percent) r.flashWritePercent = std::stoi(line.substr(from, percent - from));
            }
        }
    }
    return r;
}

AvrdudeVerdict judgeAvrdude(const platform::ProcessResult& result, const std::vector<std::string>& logLines)
{
    AvrdudeVerdict v;
    v.reach = readAvrdudeReach(logLines);
    v.started = result.started;
    for (const std::string& line : logLines) {
        if (contains(line, "out of sync")) v.outOfSync = true;
        // The first phrase found in the log is kept as the reason.
        for (const char* phrase : kFinalFailures)
            if (v.reason.empty() && contains(line, phrase)) v.reason = "AVRdude reported \"" + std::string(phrase) + "\"";
    }
    // How the process ended takes precedence over log phrases, so exit status 1 replaces an
    // "initialization failed" reason. With exit status 0 a logged phrase still stands, and lost
    // sync counts as the reason if there is no other.
    if (!result.started)
        v.reason = "AVRdude could not be started";
    else if (result.endedByUs)
        v.reason = "AVRdude did not finish and was ended";
    else if (result.exitCode != 0)
        v.reason = "AVRdude ended with exit status " + std::to_string(result.exitCode);
    else if (v.reason.empty() && v.outOfSync)
        v.reason = "AVRdude reported the programmer out of sync";

    v.failed = !v.reason.empty();
    return v;
}

}  // namespace update
