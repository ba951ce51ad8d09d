#include "../TimerResolution.h"

namespace platform {

// nanosleep keeps to the requested time: nothing to ask for.
FineTimerResolution::FineTimerResolution() = default;
FineTimerResolution::~FineTimerResolution() = default;

}  // namespace platform
