// tftdithread: the event thread of a wrapper, and the hidden window that
// hands its messages to the wrapper's handlers on the window thread.
//
// The thread waits (at most 10 ms a pass) on the event object the library
// signals, reads the chip's status and posts, to the hidden window:
//   0x8001 data received, 0x8002 send queue empty, 0x8003 error
// (word parameter 0, long parameter = the wrapper's address). It never calls
// a handler itself and never waits on the window thread.
//
// The hidden window is the window thread's procedure (platform::WindowThread).
// It looks the wrapper up in the chip registry and calls the handlers the
// wrapper holds at that moment; a wrapper that is no longer registered gets
// nothing, which is what makes a message still queued after stopCommEvents
// harmless.
#pragma once

#include "FTDIchip.h"
#include "platform/EventObject.h"
#include "platform/WindowThread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace usb {

inline constexpr std::uint32_t kMsgDataReceived = 0x8001;   // WM_APP + 1
inline constexpr std::uint32_t kMsgSendQueueEmpty = 0x8002; // WM_APP + 2
inline constexpr std::uint32_t kMsgError = 0x8003;          // WM_APP + 3
inline constexpr std::uint32_t kEventPassMs = 10;

class tftdithread {
public:
    // Create: takes its copies of the owner's handlers, the owner itself
    // (`ftdiclass`) and the recorded hidden window before any thread starts.
    // With createSuspended the thread runs only after resume(); otherwise at
    // once. A thread without an owner ends at once without a pass.
    explicit tftdithread(bool createSuspended, tftdichip* owner = nullptr);
    // Asks a running thread to end and waits for it: the thread never
    // outlives its object.
    ~tftdithread();
    tftdithread(const tftdithread&) = delete;
    tftdithread& operator=(const tftdithread&) = delete;

    // Starts Execute on its own thread; a second call does nothing.
    void resume();
    // Asks the thread to end; it does so at the end of its current pass.
    void terminate();
    // Waits until Execute has returned (returns at once if it never ran).
    void waitFor();
    bool terminated() const { return terminated_.load(); }
    // True once Execute has returned.
    bool finished() const { return finished_.load(); }

    // One pass of Execute: waits for `event` (at most 10 ms), then posts as
    // the chip's status says. False when the passes must end (the send-queue
    // query failed). Used by Execute; callable directly on a thread that was
    // created suspended and never resumed.
    bool pass(const std::shared_ptr<platform::EventObject>& event);

    // Copies taken when the thread was created; change them only while it
    // is suspended (before resume()).
    tftdievent_onReceiveData e_onReceiveData;
    tftdievent_onSendQueueEmpty e_onSendQueueEmpty;
    tftdievent_onError e_onError;
    tftdichip* ftdiclass = nullptr;           // the wrapper (not owned)
    platform::WindowThread* window = nullptr; // where messages go; none: nothing is posted

private:
    void Execute();
    void post(std::uint32_t message);

    std::thread worker_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
};

// --- the hidden window ----------------------------------------------------
// Start of the unit (program start, before the main window): installs the
// hidden window's procedure on `window`, records it as the hidden window,
// then allocates the chip registry. Window thread.
void startEventWindow(platform::WindowThread& window);
// End of the unit (program end, after every wrapper's events have stopped):
// removes the procedure, forgets the hidden window, releases the registry.
void endEventWindow();
// The recorded hidden window, or null.
platform::WindowThread* eventWindow();
// The hidden window's procedure (window thread).
void eventWindowProcedure(const platform::WindowMessage& message);

// startEventWindow for the lifetime of the object.
class EventWindowScope {
public:
    explicit EventWindowScope(platform::WindowThread& window) { startEventWindow(window); }
    ~EventWindowScope() { endEventWindow(); }
    EventWindowScope(const EventWindowScope&) = delete;
    EventWindowScope& operator=(const EventWindowScope&) = delete;
};

}  // namespace usb
