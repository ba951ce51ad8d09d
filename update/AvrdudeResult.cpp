/*
 * Judges a finished avrdude run by scanning its log for known phrases and then letting the process
 * result override what the log suggested. A non-empty reason is what makes the verdict a failure.
 */
#include "update/AvrdudeResult.h"

#include <array>

namespace update {
namespace {

bool contains(const std::string& line, const char* phrase) { return line.find(phrase) != std::string::npos; }

// Lines avrdude prints when it gives up, not per attempt.
constexpr std::array<const char*, 2> kFinalFailures = {"unable to open programmer", "initialization failed"};

}  // namespace

AvrdudeVerdict judgeAvrdude(const platform::ProcessResult& result, const std::vector<std::string>& logLines)
{
    AvrdudeVerdict v;
    for (const std::string& line : logLines) {
        if (contains(line, "out of sync")) v.outOfSync = true;
        // The first matching line supplies the reason; later matches leave it alone.
        for (const char* phrase : kFinalFailures)
            if (v.reason.empty() && contains(line, phrase)) v.reason = "AVRdude reported \"" + std::string(phrase) + "\"";
    }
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
