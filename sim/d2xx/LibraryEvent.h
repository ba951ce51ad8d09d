// Signals the system event a program gave to FT_SetEventNotification, the way
// FTDI's library does: SetEvent on Windows; elsewhere lock the EVENT_HANDLE's
// mutex, signal its condition variable, unlock. Any thread.
#pragma once

namespace sim {

void signalLibraryEvent(void* param);

}  // namespace sim
