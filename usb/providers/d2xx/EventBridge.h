// Hands the library's event notification on to the device layer's event.
//
// FT_SetEventNotification wants a system event the library signals (a
// Windows event object, or the library's EVENT_HANDLE elsewhere). The bridge
// makes one, and a thread of its own waits on it and signals `target` each
// time. Nothing is lost in between: the Windows event latches, and the
// POSIX side holds the record's mutex except while it waits, so the library
// can only signal while the bridge listens.
//
// Ownership: `target` must outlive the bridge; the destructor ends and joins
// the thread. The library must have stopped signalling (or been closed)
// before the bridge goes.
#pragma once

#include "platform/EventObject.h"

#include <memory>

namespace usb::d2xx_provider {

class EventBridge {
public:
    // Throws std::runtime_error when the system event cannot be made.
    explicit EventBridge(platform::EventObject& target);
    ~EventBridge();
    EventBridge(const EventBridge&) = delete;
    EventBridge& operator=(const EventBridge&) = delete;

    // The `Param` of FT_SetEventNotification.
    void* libraryEvent();

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace usb::d2xx_provider
