// The built programs' own texts on Windows: qv7flash.exe --help and
// --version in a box when nothing takes their output (started from cmd or
// Explorer, which give a window program no console), and each program's
// help in Windows terms. The CLI's manifest, as the system reads it.
#include "platform/win32/WideText.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct BoxSearch {
    DWORD process = 0;
    HWND box = nullptr;
};

BOOL CALLBACK findBox(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<BoxSearch*>(data);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    wchar_t cls[16] = {};
    ::GetClassNameW(window, cls, 16);
    if (owner == search->process && std::wstring(cls) == L"#32770" && ::IsWindowVisible(window)) {
        search->box = window;
        return FALSE;
    }
    return TRUE;
}

// All the text of the box's static controls.
std::wstring boxText(HWND box)
{
    std::wstring all;
    for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t text[4096] = {};
        ::GetWindowTextW(child, text, 4096);
        all += text;
        all += L'\n';
    }
    return all;
}

// Runs `commandLine` with no standard handles at all, as cmd or Explorer
// start a window program; answers the text of the box it shows (closed
// with OK) and its exit status.
std::pair<std::wstring, DWORD> runWithoutConsole(const std::wstring& commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // all three null
    PROCESS_INFORMATION process{};
    std::wstring line = commandLine;
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                          &process))
        return {L"(not started)", ~0u};
    BoxSearch search{process.dwProcessId, nullptr};
    for (int i = 0; i < 200 && !search.box; ++i) {
        if (::WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) break;
        ::EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
    }
    std::wstring text;
    if (search.box) {
        text = boxText(search.box);
        ::PostMessageW(search.box, WM_COMMAND, IDOK, 0);
    }
    DWORD status = ~0u;
    if (::WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0) ::GetExitCodeProcess(process.hProcess, &status);
    else ::TerminateProcess(process.hProcess, 1);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {text, status};
}

TEST(Win32Programs, WindowHelpAndVersionComeInABoxWithoutAConsole)
{
    const std::wstring exe = L"\"" + platform::widen(QV7_WINDOW_EXE) + L"\"";
    const auto [help, helpStatus] = runWithoutConsole(exe + L" --help");
    EXPECT_NE(help.find(L"Usage: qv7flash"), std::wstring::npos) << platform::narrow(help);
    EXPECT_EQ(helpStatus, 0u);
    const auto [version, versionStatus] = runWithoutConsole(exe + L" --version");
    EXPECT_NE(version.find(L"qv7flash " + platform::widen(QV7_VERSION)), std::wstring::npos)
        << platform::narrow(version);
    EXPECT_EQ(versionStatus, 0u);
}

// The CLI reads its arguments itself from the UTF-16 command line; its
// manifest makes UTF-8 the ANSI code page where the system has that, with
// the window's compatibility entries.
TEST(Win32Programs, TheCommandLineCarriesAManifestLikeTheWindows)
{
    const auto manifestOf = [](const char* exe) {
        const HMODULE module = ::LoadLibraryExW(platform::widen(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (!module) return std::string();
        std::string text;
        if (const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)))
            if (const HGLOBAL loaded = ::LoadResource(module, found))
                text.assign(static_cast<const char*>(::LockResource(loaded)), ::SizeofResource(module, found));
        ::FreeLibrary(module);
        return text;
    };
    const std::string cli = manifestOf(QV7_CLI_EXE);
    const std::string window = manifestOf(QV7_WINDOW_EXE);
    ASSERT_FALSE(cli.empty());
    EXPECT_NE(cli.find(">UTF-8</activeCodePage>"), std::string::npos) << cli;
    EXPECT_NE(cli.find("level=\"asInvoker\""), std::string::npos) << cli;
    for (const char* os : {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"}) {
        EXPECT_NE(window.find(os), std::string::npos) << os;
        EXPECT_NE(cli.find(os), std::string::npos) << os;
    }
}

}  // namespace
