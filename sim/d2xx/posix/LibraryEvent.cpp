/*
 * Wakes one thread waiting on the program's condition variable; a signal sent while none waits is
 * not kept.
 */
#include "sim/d2xx/LibraryEvent.h"

#include "usb/providers/d2xx/D2xxAbi.h"

namespace sim {

void signalLibraryEvent(void* param)
{
    auto* event = static_cast<d2xx::EventHandle*>(param);
    pthread_mutex_lock(&event->eMutex);
    pthread_cond_signal(&event->eCondVar);
    pthread_mutex_unlock(&event->eMutex);
}

}  // namespace sim
