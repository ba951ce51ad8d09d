// The real Win32 window under wine, driven with window messages against the
// virtual board on the simulated clock, with the demo release as its
// program folder and avrdude played by the scenarios' ReleaseProgrammer:
// start-up connects and fills the board fields, BM_CLICK on Connect and
// Update runs a whole update to its success outcome, a typed name is stored
// with Set New User Name, and a close during an update ends the update and
// the window without losing the board's settings. Leaves a screenshot of
// the window after start-up in the build folder.
#include "Screenshot.h"
#include "tests/scenario/UpdateBench.h"
#include "tests/support/ScriptedPrompts.h"

#include "app/win32/CloseQuestion.h"
#include "app/win32/Controls.h"
#include "app/win32/ReleaseFolder.h"
#include "app/win32/RestoreModeMenu.h"
#include "app/win32/Win32Prompts.h"
#include "app/win32/Win32WindowThread.h"
#include "app/win32/qv7_flash_main.h"
#include "platform/Clock.h"
#include "platform/TextCodec.h"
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

namespace {

namespace fs = std::filesystem;
using win32view::textOf;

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
        window = std::make_unique<win32view::TForm1>(run->updater());
        // The pointer away in a corner the window never covers: a hint
        // under it would replace the status bar's first text.
        ::SetCursorPos(::GetSystemMetrics(SM_CXSCREEN) - 1, ::GetSystemMetrics(SM_CYSCREEN) - 1);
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
    std::string text(const char* name) const { return textOf(control(name)); }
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

TEST_F(Win32Window, StartUpConnectsAndTheControlsShowTheModel)
{
    window->startUp();
    ASSERT_TRUE(::IsWindowVisible(window->handle()));
    ASSERT_TRUE(prompts.errors.empty()) << prompts.errors.front();
    EXPECT_TRUE(prompts.boxes.empty());

    EXPECT_EQ(textOf(window->handle()), "QV7 Flash 4.2");
    EXPECT_EQ(text("LabelVersionInfo"), "QV7 Flash Update to #4.2");
    EXPECT_EQ(text("ConfigName"), "QV7 Standard");
    EXPECT_EQ(text("ConfigNameLabel"), "qv7_flash_config.ini");
    EXPECT_TRUE(consoleHas("Connection to QV7 established."));
    EXPECT_EQ(text("DeviceView"), "Connected");
    EXPECT_TRUE(enabled("ConnectBtn"));
    EXPECT_TRUE(enabled("UpdateBtn"));

    // The board fields show what the board holds.
    EXPECT_EQ(text("EditSerialNumber"), "4711");
    EXPECT_EQ(text("EditUserName"), "Chapel Organ");
    EXPECT_EQ(text("EditFirmwareVersion"), "4.15");
    EXPECT_EQ(text("FPGAversion"), "2025-03-14");
    const HWND scan = control("ComboBoxScanDetected");
    EXPECT_EQ(::SendMessageW(scan, CB_GETCURSEL, 0, 0), 6);  // "HW Test"
    EXPECT_FALSE(::IsWindowEnabled(scan));                    // display only
    EXPECT_FALSE(visible("SetUserNameBtn"));

    // Memo1 shows the console line by line; the editor the configuration.
    EXPECT_EQ(text("Memo1"), platform::joinLinesCrLf(run->form().console.lines(), false));
    EXPECT_EQ(platform::splitLines(text("Memo2")), run->form().editorLines.get());
    EXPECT_EQ(statusHint(), "Establish USB connection to QV7 board");

    // The keyboard: the focus starts on Connect; Tab goes on into the frames.
    ::SetForegroundWindow(window->handle());
    EXPECT_EQ(::GetFocus(), control("ConnectBtn"));
    for (const char* next : {"UpdateBtn", "EditUserName", "EditSerialNumber"}) {
        ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_TAB, 0);
        windowThread.processPendingMessages();
        EXPECT_EQ(::GetFocus(), control(next)) << next;
    }

    // File > Choose Release Folder...
    const HMENU file = ::GetSubMenu(::GetMenu(window->handle()), 0);
    ASSERT_NE(file, nullptr);
    wchar_t item[64] = {};
    ::GetMenuStringW(file, win32view::kChooseReleaseFolderCommand, item, 64, MF_BYCOMMAND);
    EXPECT_EQ(platform::narrow(item), "Choose &Release Folder...");

    // Settings > Restore Only Changed Settings: checked as the updater's
    // mode is Changed; the command flips both.
    const HMENU settings = ::GetSubMenu(::GetMenu(window->handle()), 1);
    ASSERT_NE(settings, nullptr);
    ::GetMenuStringW(settings, win32view::kRestoreChangedCommand, item, 64, MF_BYCOMMAND);
    EXPECT_EQ(platform::narrow(item), "Restore Only &Changed Settings");
    const auto checked = [&] {
        return (::GetMenuState(settings, win32view::kRestoreChangedCommand, MF_BYCOMMAND) & MF_CHECKED) != 0;
    };
    EXPECT_TRUE(checked());
    ::SendMessageW(window->handle(), WM_COMMAND, MAKEWPARAM(win32view::kRestoreChangedCommand, 0), 0);
    EXPECT_EQ(run->updater().restoreMode, update::RestoreMode::All);
    EXPECT_FALSE(checked());
    ::SendMessageW(window->handle(), WM_COMMAND, MAKEWPARAM(win32view::kRestoreChangedCommand, 0), 0);
    EXPECT_EQ(run->updater().restoreMode, update::RestoreMode::Changed);
    EXPECT_TRUE(checked());

    // The client area is 442 x 565; the right part lies beyond its edge.
    RECT client;
    ::GetClientRect(window->handle(), &client);
    EXPECT_EQ(client.right, update::layout::kClientWidth);
    EXPECT_EQ(client.bottom, update::layout::kClientHeight);
    for (const char* name : {"OpenConfigBtn", "SaveConfigBtn", "RestorePresetsCB", "Memo2"}) {
        RECT r;
        ::GetWindowRect(control(name), &r);
        ::MapWindowPoints(HWND_DESKTOP, window->handle(), reinterpret_cast<POINT*>(&r), 2);
        EXPECT_GE(r.left, update::layout::kRightPartLeft) << name;
    }

    pump(100);
    EXPECT_TRUE(win32test::saveScreenshot(window->handle(), QV7_WIN32_SCREENSHOT_DIR "/qv7flash-win32-window.png"));

    // Widened to the most it may be, the window shows the right part: the
    // editor and the file label stretch to the edge.
    RECT outer;
    ::GetWindowRect(window->handle(), &outer);
    MINMAXINFO limits{};
    ::SendMessageW(window->handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    ::SetWindowPos(window->handle(), nullptr, 0, 0, limits.ptMaxTrackSize.x, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER);
    ::GetClientRect(window->handle(), &client);
    EXPECT_EQ(client.right, update::layout::kClientMaxWidth);
    RECT editor;
    ::GetWindowRect(control("Memo2"), &editor);
    ::MapWindowPoints(HWND_DESKTOP, window->handle(), reinterpret_cast<POINT*>(&editor), 2);
    EXPECT_EQ(editor.right, update::layout::kClientMaxWidth - 8);
    pump(100);
    EXPECT_TRUE(
        win32test::saveScreenshot(window->handle(), QV7_WIN32_SCREENSHOT_DIR "/qv7flash-win32-window-wide.png"));
}

TEST_F(Win32Window, ConnectAndUpdateClickedRunAWholeUpdateToItsSuccessOutcome)
{
    window->startUp();
    ASSERT_TRUE(consoleHas("Connection to QV7 established."));

    click("ConnectBtn");
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_TRUE(consoleHas("Connection to QV7 established."));
    EXPECT_EQ(text("DeviceView"), "Connected");

    // While the update runs (its outcome box is up) every action button
    // shows disabled.
    bool buttonsDisabledDuringUpdate = false;
    prompts.onBox = [&](const testsupport::PromptBox& box) {
        if (box.text.find("\rFinished.\r") == std::string::npos) return;
        buttonsDisabledDuringUpdate = !enabled("ConnectBtn") && !enabled("UpdateBtn") && !enabled("OpenConfigBtn") &&
                                      !enabled("SaveConfigBtn");
    };
    // While avrdude runs, the status bar's right part names the stage.
    std::string stageShown;
    programmer->onStart = [&] {
        wchar_t part[256] = {};
        ::SendMessageW(window->control("StatusBar"), SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(part));
        stageShown = platform::narrow(part);
    };
    click("UpdateBtn");

    ASSERT_TRUE(prompts.errors.empty()) << prompts.errors.front();
    EXPECT_EQ(stageShown.rfind("Stage 3 of ", 0), 0u) << stageShown;
    EXPECT_NE(stageShown.find("Controller firmware"), std::string::npos) << stageShown;
    EXPECT_EQ(window->statusHints().stage(), "");  // gone with the update
    EXPECT_EQ(run->updater().lastUpdate, update::UpdateOutcome::Finished);
    ASSERT_FALSE(prompts.boxes.empty());
    EXPECT_EQ(prompts.boxes.back().text, "Operation succesfull.\rFinished.\rQV7 board ready for test.")
        << platform::joinLinesCrLf(run->form().console.lines(), false);
    EXPECT_TRUE(programmer->programmed);
    EXPECT_TRUE(buttonsDisabledDuringUpdate);

    // The board runs the release; the owner's name came across.
    const auto state = board->device(0).state();
    EXPECT_EQ(state.firmwareVersion, sim::DemoRelease::firmwareVersion);
    EXPECT_EQ(state.userName, "Chapel Organ");
    EXPECT_TRUE(state.factoryDefaultsStored);

    // The window shows the result and is ready again.
    EXPECT_EQ(text("EditFirmwareVersion"), sim::DemoRelease::firmwareVersion);
    EXPECT_EQ(text("EditUserName"), "Chapel Organ");
    EXPECT_EQ(::SendMessageW(control("TransferProgress"), PBM_GETPOS, 0, 0), 0);
    EXPECT_TRUE(enabled("ConnectBtn"));
    EXPECT_TRUE(enabled("UpdateBtn"));
    EXPECT_EQ(text("Memo1"), platform::joinLinesCrLf(run->form().console.lines(), false));
}

TEST_F(Win32Window, ATypedNameIsStoredWithSetNewUserName)
{
    window->startUp();
    ASSERT_FALSE(visible("SetUserNameBtn"));

    // Typing in the field (EN_CHANGE) goes into the model: the button appears.
    ::SetWindowTextW(control("EditUserName"), L"Trinity");
    EXPECT_EQ(run->form().editUserName.get(), "Trinity");
    ASSERT_TRUE(visible("SetUserNameBtn"));
    EXPECT_EQ(text("SetUserNameBtn"), "Set New User Name");

    click("SetUserNameBtn");
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_EQ(board->device(0).state().userName, "Trinity");
    EXPECT_EQ(text("EditUserName"), "Trinity");  // read back from the board
    EXPECT_FALSE(visible("SetUserNameBtn"));

    // Enter in the field stores the name too, through the window's keyboard
    // handling of the message loop.
    ::SetFocus(control("EditUserName"));
    ::SendMessageW(control("EditUserName"), EM_SETSEL, 0, -1);
    ::SendMessageW(control("EditUserName"), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"St. Mary"));
    ASSERT_TRUE(visible("SetUserNameBtn"));
    ::PostMessageW(control("EditUserName"), WM_KEYDOWN, VK_RETURN, 0);
    windowThread.processPendingMessages();
    EXPECT_EQ(board->device(0).state().userName, "St. Mary");
    EXPECT_FALSE(visible("SetUserNameBtn"));
}

TEST_F(Win32Window, TheBusyLightLightsAndGoesDarkWithTheTimer)
{
    window->startUp();
    RECT r;
    ::GetWindowRect(control("LEDbusy"), &r);
    // Beside the caption, inside the sunken edge.
    const auto colour = [&] {
        ::UpdateWindow(window->handle());
        const HDC screen = ::GetDC(nullptr);
        const COLORREF c = ::GetPixel(screen, r.left + 4, r.top + 5);
        ::ReleaseDC(nullptr, screen);
        return c;
    };
    run->updater().markBusy();
    pump(20);
    EXPECT_EQ(colour(), RGB(update::kLedBusy.red, update::kLedBusy.green, update::kLedBusy.blue));
    pump(400);  // more than the eleven ticks of 10 ms
    EXPECT_EQ(run->form().ledColor.get(), update::kLedIdle);
    EXPECT_EQ(colour(), RGB(update::kLedIdle.red, update::kLedIdle.green, update::kLedIdle.blue));
}

TEST_F(Win32Window, RestoreCheckBoxesAndTheEditorWriteIntoTheModel)
{
    window->startUp();
    const bool presets = run->form().restorePresets.get();
    click("RestorePresetsCB");
    EXPECT_EQ(run->form().restorePresets.get(), !presets);
    run->form().restoreMidi.set(!run->form().restoreMidi.get());
    EXPECT_EQ(::SendMessageW(control("RestoreMidiCB"), BM_GETCHECK, 0, 0) == BST_CHECKED,
              run->form().restoreMidi.get());

    // Typed text (a multi-line edit reports no change for WM_SETTEXT).
    ::SendMessageW(control("Memo2"), EM_SETSEL, 0, -1);
    ::SendMessageW(control("Memo2"), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"[QV7]\r\nfirmware_name=Edited\r\n"));
    EXPECT_EQ(run->form().editorLines.get(), (std::vector<std::string>{"[QV7]", "firmware_name=Edited"}));
}

TEST_F(Win32Window, ClosingDuringAnUpdateEndsItAndTheWindowWithTheSettingsKept)
{
    window->startUp();
    ASSERT_TRUE(enabled("UpdateBtn"));
    // The close arrives while the update processes messages; the question
    // is answered with OK (end it and close).
    prompts.closeAnswer = true;
    ::PostMessageW(window->handle(), WM_CLOSE, 0, 0);
    click("UpdateBtn");

    EXPECT_EQ(prompts.closeQuestions, 1);
    EXPECT_TRUE(window->formDestroyed());
    EXPECT_FALSE(window->exists());
    for (const auto& box : prompts.boxes) EXPECT_EQ(box.text.find("Operation succesfull."), std::string::npos);
    EXPECT_NE(run->updater().lastUpdate, update::UpdateOutcome::Finished);
    EXPECT_EQ(board->device(0).state().userName, "Chapel Organ");
}

TEST_F(Win32Window, AnUpdateRunsOnWhileTheRealCloseQuestionIsUp)
{
    // The close question is the window's own box (the other boxes stay
    // scripted).
    struct RealCloseQuestion final : testsupport::ScriptedPrompts {
        void confirmCloseDuringAction(std::function<void(bool)> answer) override
        {
            ++closeQuestions;
            window.confirmCloseDuringAction(std::move(answer));
        }
        Win32Prompts window;
    };
    RealCloseQuestion realPrompts;
    realPrompts.window.setOwner(window->handle());
    window.reset();
    run = std::make_unique<session::Session>(board, clock, windowThread, realPrompts, appDir.string(),
                                             std::make_unique<scenario::ReleaseProgrammer>(*board));
    window = std::make_unique<win32view::TForm1>(run->updater());
    realPrompts.window.setOwner(window->handle());
    window->startUp();

    // When avrdude starts, the question asked at the update's first wait is
    // still up: the update went on. Cancel lets it finish.
    auto* programmer = dynamic_cast<scenario::ReleaseProgrammer*>(&run->updater().env().processes);
    ASSERT_NE(programmer, nullptr);
    bool questionUpWhileUpdating = false;
    programmer->onStart = [&] {
        const HWND box = ::FindWindowW(L"#32770", closequestion::kTitle);
        questionUpWhileUpdating = box && ::IsWindowVisible(box);
        if (box) ::PostMessageW(::GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0);
    };
    ::PostMessageW(window->handle(), WM_CLOSE, 0, 0);
    click("UpdateBtn");

    EXPECT_EQ(realPrompts.closeQuestions, 1);
    EXPECT_TRUE(questionUpWhileUpdating);
    EXPECT_EQ(run->updater().lastUpdate, update::UpdateOutcome::Finished);
    ASSERT_FALSE(realPrompts.boxes.empty());
    EXPECT_EQ(realPrompts.boxes.back().text, "Operation succesfull.\rFinished.\rQV7 board ready for test.");
    EXPECT_TRUE(window->exists());
    EXPECT_FALSE(window->formDestroyed());
    EXPECT_EQ(::FindWindowW(L"#32770", closequestion::kTitle), nullptr);
    EXPECT_TRUE(::IsWindowEnabled(window->handle()));
    window.reset();  // before the prompts they use go
    run.reset();
}

TEST_F(Win32Window, TheStatusBarShowsTheHintUnderThePointer)
{
    window->startUp();
    const auto pointAt = [&](const char* name) {
        RECT r;
        ::GetWindowRect(control(name), &r);
        ::SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        pump(150);
        return statusHint();
    };
    EXPECT_EQ(pointAt("UpdateBtn"), "Update firmware and sound engine of QV7");
    // A label in a frame lets the pointer through to the frame.
    EXPECT_EQ(pointAt("LabelSerial"), "Informations read from QV7 board connected");
    // The disabled scan core box has its hint too.
    EXPECT_EQ(pointAt("ComboBoxScanDetected"), "ScanCore readout from QV7");
}

}  // namespace

TEST(Win32ReleaseFolder, RememberedInTheUsersRegistryWhileItHoldsAConfiguration)
{
    const fs::path release = fs::temp_directory_path() / ("qv7win32-release-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(release);
    fs::create_directories(release);

    ASSERT_TRUE(win32view::rememberReleaseFolder(release.string()));
    EXPECT_EQ(win32view::rememberedReleaseFolder(), "");  // no configuration in it yet
    std::ofstream(release / "qv7_flash_config.ini") << "firmware_name=x\r\n";
    EXPECT_EQ(win32view::rememberedReleaseFolder(), release.string());

    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\qv7flash\\qv7flash", L"releaseFolder");
    EXPECT_EQ(win32view::rememberedReleaseFolder(), "");
    fs::remove_all(release);
}
