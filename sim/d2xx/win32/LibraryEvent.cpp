/*
 * Sets the program's Win32 event object, so a wait begun later can still see it.
 */
#include "sim/d2xx/LibraryEvent.h"

#include <windows.h>

namespace sim {

void signalLibraryEvent(void* param) { ::SetEvent(static_cast<HANDLE>(param)); }

}  // namespace sim
