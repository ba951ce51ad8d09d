#include "app/win32/Win32WindowThread.h"

#include <stdexcept>

namespace {

constexpr const wchar_t* kClassName = L"qv7WindowThread";

// The main window's accelerators (setAccelerators).
HWND acceleratorWindow = nullptr;
HACCEL acceleratorTable = nullptr;

}  // namespace

Win32WindowThread::Win32WindowThread()
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = &Win32WindowThread::procedure;
    cls.hInstance = instance;
    cls.lpszClassName = kClassName;
    // A second object registers nothing new: the class exists already.
    if (!::RegisterClassExW(&cls) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("The window thread's message window class cannot be registered");
    window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!window_) throw std::runtime_error("The window thread's message window cannot be created");
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32WindowThread::~Win32WindowThread()
{
    // Messages still queued for the window go with it.
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
}

void Win32WindowThread::postMessage(const platform::WindowMessage& message)
{
    ::PostMessageW(window_, message.number, static_cast<WPARAM>(message.wparam),
                   static_cast<LPARAM>(message.lparam));
}

void Win32WindowThread::processPendingMessages()
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The message loop ends the program once the running action is over.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            // Peeking on would meet the WM_QUIT just posted again and never end; later messages
            // wait for the next loop.
            return;
        }
        handle(message);
    }
}

void Win32WindowThread::handle(MSG& message)
{
    const HWND top = message.hwnd ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    if (top && top == acceleratorWindow && acceleratorTable && ::TranslateAcceleratorW(top, acceleratorTable, &message))
        return;
    if (top && ::IsDialogMessageW(top, &message)) return;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

void Win32WindowThread::setAccelerators(HWND window, HACCEL table)
{
    acceleratorWindow = table ? window : nullptr;
    acceleratorTable = table;
}

LRESULT CALLBACK Win32WindowThread::procedure(HWND window, UINT number, WPARAM wparam, LPARAM lparam)
{
    auto* self = reinterpret_cast<Win32WindowThread*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // WM_APP is 0x8000, so 0x8001 to 0x8003 go to dispatch and the system's own messages to the
    // default.
    if (self && number >= WM_APP) {
        self->dispatch(platform::WindowMessage{number, static_cast<std::uintptr_t>(wparam),
                                               static_cast<std::uintptr_t>(lparam)});
        return 0;
    }
    return ::DefWindowProcW(window, number, wparam, lparam);
}
