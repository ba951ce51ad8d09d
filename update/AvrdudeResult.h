// How a run of avrdude ended, judged from its exit status and its log.
//
// avrdude 7.x retries a bootloader that does not answer at once and prints a
// warning per attempt ("programmer is not responding", "attempt 1 of 10: not
// in sync"); such lines say nothing about the result. What counts is its
// exit status and the lines it prints when it gives up.
#pragma once

#include "platform/Process.h"

#include <string>
#include <vector>

namespace update {

struct AvrdudeVerdict {
    bool failed = false;
    bool outOfSync = false;  // a log line says the programmer is out of sync
    std::string reason;      // why it failed (empty when it did not)
};

// `result`: how the process ended; `logLines`: its log, in order (empty when
// it wrote none). Failed when it did not start, was ended by us, exited
// non-zero, or a log line is a final failure: "out of sync", "unable to open
// programmer", "initialization failed".
AvrdudeVerdict judgeAvrdude(const platform::ProcessResult& result, const std::vector<std::string>& logLines);

}  // namespace update
