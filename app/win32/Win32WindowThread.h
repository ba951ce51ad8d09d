// The window thread as the core sees it, for the Win32 window: a real
// message-only window (parent HWND_MESSAGE) that receives the posted
// messages (PostMessageW, any thread, the same message numbers as the device
// layer's 0x8001..0x8003) and hands them to the procedure; and the processing
// of everything pending on the thread's message queue (PeekMessageW), the
// window's repaints, timer ticks and clicks included. Keyboard navigation of
// dialogs and of the main window goes through IsDialogMessageW. A WM_QUIT
// met while processing is posted again, so the message loop still sees it.
//
// Create on the window thread; postMessage may be called from any thread
// while the object exists. Throws std::runtime_error when the window cannot
// be created.
#pragma once

#include "platform/WindowThread.h"

#include <windows.h>

class Win32WindowThread final : public platform::WindowThread {
public:
    Win32WindowThread();
    ~Win32WindowThread() override;
    Win32WindowThread(const Win32WindowThread&) = delete;
    Win32WindowThread& operator=(const Win32WindowThread&) = delete;

    void postMessage(const platform::WindowMessage& message) override;
    void processPendingMessages() override;

    // One message taken from the queue: the main window's accelerators
    // first, then dialog keys, then translate and dispatch. The window's own
    // message loop uses it too.
    static void handle(MSG& message);

    // The keyboard accelerators of `window` (its WM_COMMANDs), taken by
    // handle() for every message to it or its controls; null to end them.
    // One window at a time; window thread only.
    static void setAccelerators(HWND window, HACCEL table);

    HWND window() const { return window_; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT number, WPARAM wparam, LPARAM lparam);

    HWND window_ = nullptr;
};
