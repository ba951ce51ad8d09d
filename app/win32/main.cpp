// qv7flash.exe: the native Win32 window. Options (see --help) choose the
// folder of the release and the logs and the device: the attached FTDI
// cables, one serial port, or the built-in virtual board.
#include "app/win32/ReleaseFolder.h"
#include "app/win32/Win32Prompts.h"
#include "app/win32/Win32WindowThread.h"
#include "app/win32/WindowPlacement.h"
#include "app/win32/qv7_flash_main.h"
#include "platform/AppDir.h"
#include "platform/CommandLine.h"
#include "platform/InstalledReleaseDir.h"
#include "platform/TimerResolution.h"
#include "platform/win32/WideText.h"
#include "session/Session.h"
#include "session/Version.h"
#include "session/WindowArguments.h"
#include "app/common/WindowRules.h"

#include <windows.h>
#include <shellapi.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

// Writes `text` to `handle` when it is a console, a file or a pipe.
bool writeTo(HANDLE handle, const std::string& text)
{
    if (!handle || handle == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    if (::GetFileType(handle) == FILE_TYPE_CHAR) {
        const std::wstring wide = platform::widen(text);
        if (::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) return true;
    }
    return ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Text for the user of a window program: where its output was redirected
// (a file, a pipe, a console handle it was given), else in a message box. A
// window program started from cmd gets no console of its own, and cmd does
// not wait for it: text written to cmd's console would land after the prompt
// cmd has already shown again.
void tell(const std::string& text, bool isError)
{
    if (writeTo(::GetStdHandle(isError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), text)) return;
    const std::wstring title = platform::widen(window::kProgramTitle);
    ::MessageBoxW(nullptr, platform::widen(text).c_str(), title.c_str(),
                  MB_OK | (isError ? MB_ICONERROR : MB_ICONINFORMATION));
}

int fail(const std::string& message)
{
    tell("qv7flash: " + message + "\n", true);
    return 2;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const platform::FineTimerResolution fineTimer;  // short waits stay short
    session::Options options;
    try {
        const auto parsed = session::parseWindowArguments(platform::commandLineArguments(0, nullptr));
        if (parsed.help) {
            tell(session::windowHelpText(), false);
            return 0;
        }
        if (parsed.version) {
            tell(session::versionText("qv7flash"), false);
            return 0;
        }
        options = parsed.options;
    } catch (const session::UsageError& e) {
        return fail(e.what());
    }
    // An installed program's folder holds no release: the folder chosen last
    // time, else the one the installer made.
    const session::ReleaseFolderChoice releaseFolder = session::windowReleaseFolder(
        options, platform::executableDir(), win32view::rememberedReleaseFolder(), platform::installedReleaseDir());
    if (releaseFolder.forgetRemembered) win32view::forgetReleaseFolder();
    options.appDir = releaseFolder.folder;

    try {
        Win32WindowThread windowThread;
        Win32Prompts prompts;
        const auto run = std::make_unique<session::Session>(options, windowThread, prompts);
        // Connect offers a settings backup that no finished update restored.
        run->updater().offerBackupsOnConnect = true;
        if (!releaseFolder.note.empty()) run->updater().startUpNotes.push_back(releaseFolder.note);
        run->updater().unrestoredPolicy = update::Qv7Updater::UnrestoredPolicy::Ask;
        // No release yet: the window says what is missing instead of connecting.
        run->updater().connectWithoutRelease = false;
        // Each connection shows what Update would do.
        run->updater().planAfterConnect = true;

        int status = 0;
        {
            win32view::TForm1 Form1(run->updater());
            prompts.setOwner(Form1.handle());
            Form1.setQuitWhenClosed(true);
            // Where the user left it last time.
            Form1.setRememberPlacement(true);
            win32view::restorePlacement(Form1.handle());
            Form1.startUp();
            // A close during start-up may already have ended the window.
            if (Form1.exists()) {
                MSG message;
                while (::GetMessageW(&message, nullptr, 0, 0) > 0) Win32WindowThread::handle(message);
                status = static_cast<int>(message.wParam);
            }
            prompts.setOwner(nullptr);
            if (!Form1.formDestroyed()) run->updater().runAction([&] { run->updater().FormDestroy(); });
        }
        return status;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
