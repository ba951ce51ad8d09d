// Follows a text file another program is still writing (avrdude's -l log):
// each poll reads what was added since the last one and hands out the lines
// that have ended. Lines break as platform::splitLines breaks them (CR LF,
// LF or CR), also when a CR LF arrives in two reads, so the lines handed out
// over a whole run are the lines of the finished file. Each line is UTF-8
// as it stands, else read as Windows-1252; a UTF-8 byte-order mark at the
// start of the file is dropped.
//
// A file that does not exist (yet) reads as empty. At most `limit` bytes of
// the file are read in all; the rest is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace update {

class LogFollower {
public:
    explicit LogFollower(std::string path, std::size_t limit = 16u << 20);

    // The lines ended since the last call.
    std::vector<std::string> poll();
    // The text after the last line end (a progress bar growing), UTF-8.
    std::string partialLine() const;
    // At the end of the writer: the lines ended since the last call and the
    // unended last line, if any.
    std::vector<std::string> finish();

private:
    void readMore();
    static std::string decoded(const std::string& bytes);

    std::string path_;
    std::size_t limit_;
    std::uint64_t offset_ = 0;
    std::string pending_;         // bytes after the last line end
    std::vector<std::string> ended_;
    bool skipLineFeed_ = false;   // the last line ended with CR: a LF next is part of it
    bool atStart_ = true;         // no line handed out yet (a byte-order mark may come)
};

}  // namespace update
