/*
 * Runs a thread that waits on a condition variable and signals the target event when a wait ends
 * without a time-out. The mutex and condition must exist before the thread starts and may be
 * destroyed only after it is joined.
 */
#include "usb/providers/d2xx/EventBridge.h"

#include "usb/providers/d2xx/D2xxAbi.h"

#include <pthread.h>

#include <ctime>
#include <stdexcept>
#include <thread>

namespace usb::d2xx_provider {

struct EventBridge::Native {
    d2xx::EventHandle event{};
    bool stop = false;  // guarded by event.eMutex
    std::thread thread;
};

EventBridge::EventBridge(platform::EventObject& target) : native_(std::make_unique<Native>())
{
    d2xx::EventHandle& e = native_->event;
    if (pthread_mutex_init(&e.eMutex, nullptr) != 0) throw std::runtime_error("d2xx: no mutex for the event");
    if (pthread_cond_init(&e.eCondVar, nullptr) != 0) {
        pthread_mutex_destroy(&e.eMutex);
        throw std::runtime_error("d2xx: no condition variable for the event");
    }
    Native* n = native_.get();
    n->thread = std::thread([n, &target] {
        pthread_mutex_lock(&n->event.eMutex);
        while (!n->stop) {
            timespec until{};
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_nsec += 100'000'000;  // wake now and then even if never signalled
            // The deadline is absolute and its nanoseconds must stay below one second: 950,000,000
            // plus 100,000,000 becomes one more second and 50,000,000.
            if (until.tv_nsec >= 1'000'000'000) {
                until.tv_sec += 1;
                until.tv_nsec -= 1'000'000'000;
            }
            const int waited = pthread_cond_timedwait(&n->event.eCondVar, &n->event.eMutex, &until);
            // Checking stop again keeps the destructor's own wake-up from reaching the target.
            if (waited == 0 && !n->stop) target.signal();
        }
        pthread_mutex_unlock(&n->event.eMutex);
    });
}

EventBridge::~EventBridge()
{
    pthread_mutex_lock(&native_->event.eMutex);
    // Set under the mutex, so the thread cannot miss it between its check and its wait.
    native_->stop = true;
    pthread_cond_signal(&native_->event.eCondVar);
    pthread_mutex_unlock(&native_->event.eMutex);
    native_->thread.join();
    pthread_cond_destroy(&native_->event.eCondVar);
    pthread_mutex_destroy(&native_->event.eMutex);
}

void* EventBridge::libraryEvent() { return &native_->event; }

}  // namespace usb::d2xx_provider
