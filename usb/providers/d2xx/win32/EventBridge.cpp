/*
 * Runs a thread that waits on an auto-reset event and signals the target after each successful
 * wait. The destructor joins the thread before closing the event handle it waits on.
 */
#include "usb/providers/d2xx/EventBridge.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace usb::d2xx_provider {

struct EventBridge::Native {
    HANDLE event = nullptr;  // auto-reset, signalled by the library
    std::atomic<bool> stop{false};
    std::thread thread;
};

EventBridge::EventBridge(platform::EventObject& target) : native_(std::make_unique<Native>())
{
    native_->event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!native_->event) throw std::runtime_error("d2xx: no event object");
    Native* n = native_.get();
    n->thread = std::thread([n, &target] {
        while (!n->stop.load()) {
            if (::WaitForSingleObject(n->event, 100) == WAIT_OBJECT_0 && !n->stop.load()) target.signal();
        }
    });
}

EventBridge::~EventBridge()
{
    // Stored before the event is set, so the thread woken by it sees stop and does not signal the
    // target.
    native_->stop.store(true);
    ::SetEvent(native_->event);
    native_->thread.join();
    ::CloseHandle(native_->event);
}

void* EventBridge::libraryEvent() { return native_->event; }

}  // namespace usb::d2xx_provider
