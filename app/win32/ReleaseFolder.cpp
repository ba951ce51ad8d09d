/*
 * Keeps the user's chosen release folder in the registry across runs and carries out the File
 * menu's commands. A folder from the chooser passes a configuration check, is stored, and then
 * goes to the updater, which starts up on it. The updater also acts as a gate: while it runs an
 * action, neither a new folder nor a second copy of the program on the virtual board is started.
 * Texts are UTF-8 inside the program and are widened just before each system call.
 */
#include "app/win32/ReleaseFolder.h"

#include "app/common/WindowRules.h"

#include "app/win32/FolderDialog.h"
#include "platform/win32/WideText.h"
#include "session/WindowArguments.h"
#include "update/Qv7Updater.h"

#include <shellapi.h>

#include <exception>
#include <iterator>
#include <vector>

namespace win32view {
namespace {

// Reading, storing and forgetting share this key and value name, so a change here loses sight of
// folders stored earlier.
constexpr const wchar_t* kKey = L"Software\\qv7flash\\qv7flash";
constexpr const wchar_t* kValue = L"releaseFolder";

}  // namespace

std::string rememberedReleaseFolder()
{
    DWORD bytes = 0;
    // Without a buffer the call only reports the size in bytes. A missing value, or one that is
    // not REG_SZ, ends here as "".
    if (::RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return {};
    // The size counts the terminating null: five characters give 12 bytes, so 6 + 1 = 7 elements.
    // The spare zero keeps the text terminated.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    if (::RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes) !=
        ERROR_SUCCESS)
        return {};
    return platform::narrow(buffer.data());
}

void forgetReleaseFolder() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue); }

bool rememberReleaseFolder(const std::string& folder)
{
    const std::wstring text = platform::widen(folder);
    // The size is in bytes and includes the null: five characters are stored as 12 bytes. The call
    // creates the key if it does not exist yet.
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_SZ, text.c_str(),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

HMENU createMenuBar()
{
    const HMENU file = ::CreatePopupMenu();
    ::AppendMenuW(file, MF_STRING, kChooseReleaseFolderCommand,
                  platform::widen(session::kChooseReleaseFolderItem).c_str());
    ::AppendMenuW(file, MF_STRING, kTryVirtualBoardCommand, platform::widen(session::kTryVirtualBoardItem).c_str());
    ::AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(file, MF_STRING, kOpenLogFolderCommand, platform::widen(session::kOpenLogFolderItem).c_str());
    ::AppendMenuW(file, MF_STRING, kAboutCommand, platform::widen(session::kAboutItem).c_str());
    ::AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(file, MF_STRING, kQuitCommand, (platform::widen(session::kQuitItem) + L"\tCtrl+Q").c_str());
    // The popup belongs to the bar once appended and is destroyed with it, so only the bar is
    // handed back.
    const HMENU bar = ::CreateMenu();
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    return bar;
}

void chooseReleaseFolder(HWND window, update::Qv7Updater& updater)
{
    if (updater.actionRunning()) return;
    const auto folder = chooseFolder(window, std::string(session::kChooseReleaseFolderTitle), updater.AppDir);
    if (!folder) return;
    // Checked before anything is stored: a refused folder leaves both the remembered one and the
    // updater as they were.
    if (!session::holdsConfiguration(*folder)) {
        std::string text = std::string(session::kNoConfigurationInFolder) + *folder;
        for (char& c : text)
            if (c == '\r') c = '\n';
        ::MessageBoxW(window, platform::widen(text).c_str(), platform::widen(window::kProgramTitle).c_str(), MB_OK | MB_ICONWARNING);
        return;
    }
    // The result is not looked at: if the registry refuses, the folder is still used for this run.
    rememberReleaseFolder(*folder);
    session::startUpInReleaseFolder(updater, *folder);
}

bool tryVirtualBoard(HWND window, const update::Qv7Updater& updater)
{
    if (updater.actionRunning()) return false;
    std::wstring commandLine;
    try {
        wchar_t program[MAX_PATH * 4];
        const DWORD length = ::GetModuleFileNameW(nullptr, program, static_cast<DWORD>(std::size(program)));
        commandLine = L"\"" + std::wstring(program, length) + L"\"";
        // Quotes keep an argument with blanks, such as a path, in one piece.
        for (const std::string& a : session::virtualBoardDemoArguments()) commandLine += L" \"" + platform::widen(a) + L"\"";
    } catch (const std::exception& e) {
        ::MessageBoxW(window, platform::widen(e.what()).c_str(), platform::widen(window::kProgramTitle).c_str(), MB_OK | MB_ICONERROR);
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // With no program name given, the system takes it from the first quoted part of the command
    // line. It may write into that text, hence a modifiable buffer.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        ::MessageBoxW(window, L"QV7 Flash could not be started on the virtual board.", platform::widen(window::kProgramTitle).c_str(), MB_OK | MB_ICONERROR);
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

bool openInExplorer(HWND window, const std::wstring& folder)
{
    // ShellExecute answers a value above 32 when it started something.
    return reinterpret_cast<INT_PTR>(::ShellExecuteW(window, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) >
           32;
}

void openLogFolder(HWND window, const update::Qv7Updater& updater, FolderOpener open)
{
    const std::string folder = updater.logFolder();
    if (open(window, platform::widen(folder))) return;
    std::wstring text;
    // Each LF gets a CR before it, so "a\nb" grows from three characters to four.
    for (const wchar_t c : platform::widen(window::logFolderText(folder))) {
        if (c == L'\n') text += L'\r';
        text += c;
    }
    ::MessageBoxW(window, text.c_str(), platform::widen(window::kProgramTitle).c_str(), MB_OK | MB_ICONINFORMATION);
}

void showAbout(HWND window, const std::string& appDir)
{
    std::string text = session::aboutText(appDir);
    std::wstring wide;
    for (const wchar_t c : platform::widen(text)) {
        if (c == L'\n') wide += L'\r';
        wide += c;
    }
    ::MessageBoxW(window, wide.c_str(), platform::widen(session::kAboutTitle).c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace win32view
