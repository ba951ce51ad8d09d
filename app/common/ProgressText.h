// The overall progress as both windows show it in their status bar.
#pragma once

#include <string>

namespace window {

// "Stage 5 of 8: FPGA image, 1:35 left"; without an estimate (secondsLeft
// < 0) the part after the name is left out; empty when no stage runs.
std::string overallProgressText(int stageNumber, int stageCount, const std::string& stageName, int secondsLeft);

}  // namespace window
