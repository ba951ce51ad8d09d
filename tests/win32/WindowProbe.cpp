// qv7-window-probe.exe: looks at a running qv7flash.exe from outside, as
// the installer test needs it (scripts/windows-installer-test.sh).
//
//   qv7-window-probe SECONDS [--update]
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
//
// With --update it then clicks Update as a user does, answers every box the
// program shows with its default button (printing each box's title and
// text) and waits, within the same SECONDS, for the update to end (Connect
// enabled again after the last box). The console is printed again; exit
// status 0 when a box that came after the update had started (its outcome
// box) says "Operation succesfull.".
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

struct Box {
    DWORD processId = 0;
    HWND box = nullptr;
};

// A message box (dialog class #32770) of the program's process.
BOOL CALLBACK findBox(HWND window, LPARAM data)
{
    auto* b = reinterpret_cast<Box*>(data);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid == b->processId && ::IsWindowVisible(window) && classOf(window) == L"#32770") {
        b->box = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK collectStatic(HWND child, LPARAM data)
{
    if (_wcsicmp(classOf(child).c_str(), L"Static") == 0) {
        auto* text = reinterpret_cast<std::wstring*>(data);
        const std::wstring t = textOf(child);
        if (!t.empty()) *text += t + L"\n";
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

bool runUpdate(HWND window, ULONGLONG until);

int main(int argc, char** argv)
{
    const bool update = argc == 3 && std::string(argv[2]) == "--update";
    if ((argc != 2 && !update) || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: qv7-window-probe SECONDS [--update]\n");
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
    bool updated = true;
    if (update) updated = started && updateOn && runUpdate(window, until);

    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, processId);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (process) {
        const bool ended = ::WaitForSingleObject(process, 20000) == WAIT_OBJECT_0;
        ::CloseHandle(process);
        if (!ended) std::printf("the window did not close\n");
    }
    const bool ok = updated && started && console.find(L"Installation error!") == std::wstring::npos &&
                    console.find(L"Connection to QV7 established.") != std::wstring::npos && connectOn && updateOn;
    return ok ? 0 : 1;
}

namespace {

std::wstring consoleOf(HWND window, Found& found)
{
    found = Found{};
    ::EnumChildWindows(window, &look, reinterpret_cast<LPARAM>(&found));
    return found.console ? textOf(found.console) : std::wstring();
}

}  // namespace

bool runUpdate(HWND window, ULONGLONG until)
{
    Found found;
    consoleOf(window, found);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    ::PostMessageW(found.update, BM_CLICK, 0, 0);
    bool running = false, boxAfterStart = false, succeeded = false;
    std::wstring console;
    while (::GetTickCount64() < until) {
        Box b{processId, nullptr};
        ::EnumWindows(&findBox, reinterpret_cast<LPARAM>(&b));
        if (b.box) {
            std::wstring text;
            ::EnumChildWindows(b.box, &collectStatic, reinterpret_cast<LPARAM>(&text));
            std::printf("Box \"%s\":\n%s\n", utf8(textOf(b.box)).c_str(), utf8(text).c_str());
            std::fflush(stdout);
            if (running) {
                boxAfterStart = true;
                succeeded = succeeded || text.find(L"Operation succesfull.") != std::wstring::npos;
            }
            ::SendMessageW(b.box, WM_COMMAND, IDOK, 0);
            ::Sleep(300);
            continue;
        }
        console = consoleOf(window, found);
        const bool idle = found.connect && ::IsWindowEnabled(found.connect);
        if (!idle) running = true;
        if (running && idle && boxAfterStart) break;
        ::Sleep(200);
    }
    std::printf("%s\n", utf8(console).c_str());
    return succeeded;
}
