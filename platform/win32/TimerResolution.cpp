/*
 * Requests a 1 ms timer period for the object's lifetime, ending it only if granted.
 */
#include "platform/TimerResolution.h"

#include <windows.h>
#include <timeapi.h>

namespace platform {

FineTimerResolution::FineTimerResolution() : granted_(::timeBeginPeriod(1) == TIMERR_NOERROR) {}

FineTimerResolution::~FineTimerResolution()
{
    if (granted_) ::timeEndPeriod(1);
}

}  // namespace platform
