// avrdude's log as the controller update reads it: followed while avrdude
// runs (LogFollower), and judged with its exit status when it has ended
// (judgeAvrdude).
#pragma once

#include "platform/Process.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace update {

// --- following the log ------------------------------------------------------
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

// --- judging the run --------------------------------------------------------
// How a run of avrdude ended, judged from its exit status and its log.
//
// avrdude 7.x retries a bootloader that does not answer at once and prints a
// warning per attempt ("programmer is not responding", "attempt 1 of 10: not
// in sync"); such lines say nothing about the result. What counts is its
// exit status and the lines it prints when it gives up.
// How far avrdude got, read from its log as avrdude 7.1 writes it. Its
// "N bytes of flash written" line is printed also after pages that the
// bootloader never acknowledged; only the verification lines say the memory
// holds the file.
struct AvrdudeReach {
    bool synced = false;          // "AVR device initialized" or "device signature =": the bootloader answered
    bool erased = false;          // "erasing chip": the application flash is (being) erased
    bool flashWriteBegun = false; // "writing N bytes flash"
    int flashWritePercent = -1;   // the last percentage of the flash's "Writing |" bar (-1: none)
    bool flashVerified = false;   // "bytes of flash verified"
    bool eepromWriteBegun = false;// "writing N bytes eeprom"
    bool eepromVerified = false;  // "bytes of eeprom verified"
};

AvrdudeReach readAvrdudeReach(const std::vector<std::string>& logLines);

struct AvrdudeVerdict {
    bool failed = false;
    bool outOfSync = false;  // a log line says the programmer is out of sync
    std::string reason;      // why it failed (empty when it did not)
    bool started = false;    // the process started at all
    AvrdudeReach reach;
};

// `result`: how the process ended; `logLines`: its log, in order (empty when
// it wrote none). Failed when it did not start, was ended by us, exited
// non-zero, or a log line is a final failure: "out of sync", "unable to open
// programmer", "initialization failed".
AvrdudeVerdict judgeAvrdude(const platform::ProcessResult& result, const std::vector<std::string>& logLines);

}  // namespace update
