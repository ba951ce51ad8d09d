// The real Win32 window under wine for the window tests: against the
// virtual board on the simulated clock, with the demo release as its
// program folder and avrdude played by the scenarios' ReleaseProgrammer.
#pragma once

#include "tests/scenario/UpdateBench.h"
#include "tests/support/ScriptedPrompts.h"

#include "app/win32/Controls.h"
#include "app/win32/Win32WindowThread.h"
#include "app/win32/qv7_flash_main.h"
#include "platform/Clock.h"
#include "platform/win32/WideText.h"
#include "session/Session.h"
#include "sim/DemoRelease.h"
#include "sim/VirtualProvider.h"

#include <commctrl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace win32test {

namespace fs = std::filesystem;

class Win32Window : public ::testing::Test {
protected:
    Win32Window()
    {
        appDir = fs::temp_directory_path() / ("qv7win32-board-" + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(appDir);
        sim::DemoRelease::write(appDir.string());
        std::ofstream(appDir / "avrdude.exe");  // found in AppDir; ReleaseProgrammer plays it
        std::ofstream(appDir / "avrdude.conf");
        // With its COM port, which ReleaseProgrammer finds the board by.
        board = std::make_shared<sim::VirtualProvider>(clock, "serial=4711,user=Chapel Organ,fw=4.15,scan-core=6");
        auto runner = std::make_unique<scenario::ReleaseProgrammer>(*board);
        programmer = runner.get();
        run = std::make_unique<session::Session>(board, clock, windowThread, prompts, appDir.string(),
                                                 std::move(runner));
        keepFilesInAppDir();
        window = std::make_unique<win32view::TForm1>(run->updater());
        // The pointer away in a corner the window never covers: a hint
        // under it would replace the status bar's first text.
        ::SetCursorPos(::GetSystemMetrics(SM_CXSCREEN) - 1, ::GetSystemMetrics(SM_CYSCREEN) - 1);
    }

    // Backups and records of the session's own: none of another run's
    // waits here, none of this one's is left for the next.
    void keepFilesInAppDir()
    {
        run->updater().BackupDir = (appDir / "backups").string() + "\\";
        run->updater().env().stateDir = (appDir / "state").string() + "\\";
    }

    ~Win32Window() override
    {
        window.reset();
        run.reset();
        board.reset();
        fs::remove_all(appDir);
    }

    HWND control(const char* name) const
    {
        const HWND w = window->control(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    std::string text(const char* name) const { return win32view::textOf(control(name)); }
    bool enabled(const char* name) const { return ::IsWindowEnabled(control(name)) != FALSE; }
    bool visible(const char* name) const { return ::IsWindowVisible(control(name)) != FALSE; }

    void click(const char* name) { ::SendMessageW(control(name), BM_CLICK, 0, 0); }

    bool consoleHas(const std::string& line) const
    {
        const auto& lines = run->form().console.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::string statusHint() const
    {
        wchar_t buffer[512] = {};
        ::SendMessageW(window->control("StatusBar"), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(buffer));
        return platform::narrow(buffer);
    }

    // Lets the window handle what is pending, timer ticks included, for a
    // little while of real time.
    void pump(int milliseconds)
    {
        const DWORD until = ::GetTickCount() + static_cast<DWORD>(milliseconds);
        while (static_cast<int>(until - ::GetTickCount()) > 0) {
            windowThread.processPendingMessages();
            ::Sleep(5);
        }
    }

    fs::path appDir;
    platform::SimulatedClock clock;
    Win32WindowThread windowThread;
    testsupport::ScriptedPrompts prompts;
    std::shared_ptr<sim::VirtualProvider> board;
    scenario::ReleaseProgrammer* programmer = nullptr;
    std::unique_ptr<session::Session> run;
    std::unique_ptr<win32view::TForm1> window;
};

}  // namespace win32test
