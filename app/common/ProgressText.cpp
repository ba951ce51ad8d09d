/*
 * Formats the stage number, name and remaining time into one status line, without keeping any
 * state.
 */
#include "app/common/ProgressText.h"

namespace window {

std::string overallProgressText(int stageNumber, int stageCount, const std::string& stageName, int secondsLeft)
{
    if (stageNumber <= 0) return {};
    std::string text = "Stage " + std::to_string(stageNumber) + " of " + std::to_string(stageCount) + ": " + stageName;
    if (secondsLeft >= 0) {
        // 65 seconds read 1:05; minutes are not split into hours, so 3700 reads 61:40.
        const std::string seconds = std::to_string(secondsLeft % 60);
        text += ", " + std::to_string(secondsLeft / 60) + ":" + (seconds.size() < 2 ? "0" : "") + seconds + " left";
    }
    return text;
}

}  // namespace window
