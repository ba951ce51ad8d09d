// qv7-window-probe.exe: looks at a running qv7flash.exe from outside, as
// the installer test needs it (scripts/windows-installer-test.sh).
//
//   qv7-window-probe SECONDS
//
// Waits up to SECONDS for the program's window (window class TForm1) and for
// its start-up to end: the console (the read-only multi-line edit) holds
// "Installation error!", or "Connection to QV7 established." and Connect is
// enabled again (every action button shows disabled while an action runs).
// Prints the console, then whether Connect and Update are enabled, and
// closes the window (WM_CLOSE) once it is idle, waiting for the program to
// end. Exit status 0 when the
// board was connected without an installation error and both buttons are
// enabled; 1 otherwise; 2 for a wrong command line.
#include "ForeignWindow.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Found {
    HWND console = nullptr, connect = nullptr, update = nullptr;
};

BOOL CALLBACK look(HWND child, LPARAM data)
{
    auto* found = reinterpret_cast<Found*>(data);
    const LONG style = ::GetWindowLongW(child, GWL_STYLE);
    const std::wstring kind = classOf(child);
    if (_wcsicmp(kind.c_str(), L"Edit") == 0 && (style & ES_MULTILINE) && (style & ES_READONLY))
        found->console = child;
    if (_wcsicmp(kind.c_str(), L"Button") == 0) {
        const std::wstring caption = textOf(child);
        if (caption == L"&Connect") found->connect = child;
        if (caption == L"&Update") found->update = child;
    }
    return TRUE;
}

std::string utf8(const std::wstring& text)
{
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                            nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: qv7-window-probe SECONDS\n");
        return 2;
    }
    const ULONGLONG until = ::GetTickCount64() + 1000ull * static_cast<ULONGLONG>(std::atoi(argv[1]));
    HWND window = nullptr;
    Found found;
    std::wstring console;
    bool started = false;
    while (::GetTickCount64() < until) {
        window = ::FindWindowW(L"TForm1", nullptr);
        if (window && ::IsWindowVisible(window)) {
            found = Found{};
            ::EnumChildWindows(window, &look, reinterpret_cast<LPARAM>(&found));
            if (found.console) console = textOf(found.console);
            const bool idle = found.connect && ::IsWindowEnabled(found.connect);
            started = (idle && console.find(L"Connection to QV7 established.") != std::wstring::npos) ||
                      console.find(L"Installation error!") != std::wstring::npos;
            if (started) break;
        }
        ::Sleep(200);
    }
    if (!window) {
        std::printf("no QV7 Flash window\n");
        return 1;
    }
    std::printf("%s\n", utf8(console).c_str());
    const bool connectOn = found.connect && ::IsWindowEnabled(found.connect);
    const bool updateOn = found.update && ::IsWindowEnabled(found.update);
    std::printf("Connect %s, Update %s\n", connectOn ? "enabled" : "disabled", updateOn ? "enabled" : "disabled");

    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, processId);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (process) {
        const bool ended = ::WaitForSingleObject(process, 20000) == WAIT_OBJECT_0;
        ::CloseHandle(process);
        if (!ended) std::printf("the window did not close\n");
    }
    const bool ok = started && console.find(L"Installation error!") == std::wstring::npos &&
                    console.find(L"Connection to QV7 established.") != std::wstring::npos && connectOn && updateOn;
    return ok ? 0 : 1;
}
