/*
 * Watches one chip from a worker thread and posts what it finds to the window thread, where the
 * window procedure looks the chip up by its key and runs the callbacks. startEventWindow comes
 * before a thread object is created, because the object keeps the window it finds at construction;
 * without one its messages are dropped. dataHasBeenSent links a write to the later report of an
 * empty send queue.
 */
#include "FTDIthread.h"

#include "bsearchtree.h"

#include <cstdint>

namespace usb {

tftdithread::tftdithread(bool createSuspended, tftdichip* owner) : ftdiclass(owner), window(eventWindow())
{
    if (owner) {
        e_onReceiveData = owner->e_onReceiveData;
        e_onSendQueueEmpty = owner->e_onSendQueueEmpty;
        e_onError = owner->e_onError;
    }
    // Everything Execute reads is in place before the thread can run.
    if (!createSuspended) resume();
}

tftdithread::~tftdithread()
{
    terminate();
    // A std::thread destroyed while joinable ends the program.
    waitFor();
}

void tftdithread::resume()
{
    // A second call while the worker exists, or one after Execute has ended, starts nothing.
    if (!worker_.joinable() && !finished_.load()) worker_ = std::thread([this] { Execute(); });
}

void tftdithread::terminate() { terminated_.store(true); }

void tftdithread::waitFor()
{
    if (worker_.joinable()) worker_.join();
}

void tftdithread::post(std::uint32_t message)
{
    if (window)
        window->postMessage({message, 0, reinterpret_cast<std::uintptr_t>(ftdiclass)});
}

bool tftdithread::pass(const std::shared_ptr<platform::EventObject>& event)
{
    switch (ftdiclass->waitForEventObject(event, kEventPassMs)) {
    case fEvent::fEventRXChar:
        if (e_onReceiveData) post(kMsgDataReceived);
        break;
    case fEvent::fEventTimedOut: {
        std::uint32_t waiting = 0;
        // A failed status here ends the thread, while fEventError is only reported and the passes
        // go on.
        if (!ftdiclass->getSendQueueStatus(waiting)) return false;
        // After a write, a pass that still sees 40 bytes stops here; the first to see 0 clears the
        // flag and reports once.
        if (waiting > 0 || !ftdiclass->dataHasBeenSent.load()) break;
        ftdiclass->dataHasBeenSent.store(false);
        if (e_onSendQueueEmpty) post(kMsgSendQueueEmpty);
        break;
    }
    case fEvent::fEventError:
        if (e_onError) post(kMsgError);
        break;
    case fEvent::fEventModemStatus:
    case fEvent::fEventAny:
        break;
    }
    return true;
}

void tftdithread::Execute()
{
    if (!ftdiclass) {  // nobody to wait for
        finished_.store(true);
        return;
    }
    std::shared_ptr<platform::EventObject> event;
    ftdiclass->createEventObject(fEvent::fEventAny, event);  // the passes run without it, too
    do {
        if (!pass(event)) break;
    } while (!terminated());
    ftdiclass->closeEventObject(event);
    finished_.store(true);
}

// --- the hidden window ----------------------------------------------------

namespace {
platform::WindowThread* recordedWindow = nullptr;
}  // namespace

void startEventWindow(platform::WindowThread& window)
{
    window.setProcedure(&eventWindowProcedure);
    recordedWindow = &window;
    allocateRegistry();
}

void endEventWindow()
{
    if (recordedWindow) recordedWindow->setProcedure(nullptr);
    recordedWindow = nullptr;
    releaseRegistry();
}

platform::WindowThread* eventWindow() { return recordedWindow; }

void eventWindowProcedure(const platform::WindowMessage& message)
{
    if (!registryExists()) return;
    if (message.number < kMsgDataReceived || message.number > kMsgError) return;
    // The number in the message serves only as a key; the registry decides whether the chip can
    // still be used.
    tftdichip* chip = lookupChip(chipKey(message.lparam));
    if (!chip) return;
    switch (message.number) {
    case kMsgDataReceived:
        if (chip->e_onReceiveData) {
            std::uint32_t waiting = 0;
            // The count is read afresh, since an earlier callback may have taken the bytes
            // already; 3000000000 waiting would be passed as 2147483647.
            if (chip->getReceiveQueueStatus(waiting) && waiting > 0)
                chip->e_onReceiveData(*chip, waiting > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(waiting));
        }
        break;
    case kMsgSendQueueEmpty:
        if (chip->e_onSendQueueEmpty) chip->e_onSendQueueEmpty(*chip);
        break;
    case kMsgError:
        if (chip->e_onError) chip->e_onError(*chip);
        break;
    }
}

}  // namespace usb
