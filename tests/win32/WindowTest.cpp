// The real Win32 window under wine, driven with window messages against the
// virtual board on the simulated clock, with the demo release as its
// program folder and avrdude played by the scenarios' ReleaseProgrammer:
// start-up connects and fills the board fields, BM_CLICK on Connect and
// Update runs a whole update to its success outcome, a typed name is stored
// with Set New User Name, and Stop in the close question ends the update
// (after avrdude when it runs) with the window showing the early end and
// the board's settings kept. Leaves screenshots of the window after
// start-up, of the notice and of the close question in the build folder.
#include "Screenshot.h"
#include "WindowFixture.h"

#include "app/win32/CloseQuestion.h"
#include "app/win32/ReleaseFolder.h"
#include "app/win32/RestoreModeMenu.h"
#include "app/win32/Win32Prompts.h"
#include "app/common/WindowRules.h"
#include "platform/win32/WideText.h"
#include "DialogDriver.h"
#include "platform/TextCodec.h"
#include "release/SettingsBackup.h"
#include "release/UnfinishedUpdate.h"
#include "session/WindowArguments.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using win32view::textOf;

// Scripted answers, but the close question is the window's own box.
struct RealCloseQuestion final : testsupport::ScriptedPrompts {
    void askToStopDuringAction(const form::StopQuestion& question, std::function<void(bool)> answer) override
    {
        ++closeQuestions;
        window.askToStopDuringAction(question, std::move(answer));
    }
    void updateCloseQuestion(const std::string& text) override { window.updateCloseQuestion(text); }
    void withdrawCloseQuestion() override { window.withdrawCloseQuestion(); }
    Win32Prompts window;
};

class Win32Window : public win32test::Win32Window {
protected:
    // A new window over `prompts` (which must outlive it), started up.
    void startWith(RealCloseQuestion& prompts)
    {
        window.reset();
        run = std::make_unique<session::Session>(board, clock, windowThread, prompts, appDir.string(),
                                                 std::make_unique<scenario::ReleaseProgrammer>(*board));
        keepFilesInAppDir();
        window = std::make_unique<win32view::TForm1>(run->updater());
        prompts.window.setOwner(window->handle());
        window->startUp();
    }
};

TEST_F(Win32Window, StartUpConnectsAndTheControlsShowTheModel)
{
    window->startUp();
    ASSERT_TRUE(::IsWindowVisible(window->handle()));
    ASSERT_TRUE(prompts.errors.empty()) << prompts.errors.front();
    EXPECT_TRUE(prompts.boxes.empty());

    // The title names the release folder in use.
    EXPECT_EQ(textOf(window->handle()), "QV7 Flash 4.2 - " + appDir.string());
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

    // The keyboard's focus starts on Connect (KeyboardTest.cpp: the rest).
    EXPECT_EQ(::GetFocus(), control("ConnectBtn"));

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
    EXPECT_EQ(client.right, window::layout::kClientWidth);
    EXPECT_EQ(client.bottom, window::layout::kClientHeight);
    for (const char* name : {"OpenConfigBtn", "SaveConfigBtn", "RestorePresetsCB", "Memo2"}) {
        RECT r;
        ::GetWindowRect(control(name), &r);
        ::MapWindowPoints(HWND_DESKTOP, window->handle(), reinterpret_cast<POINT*>(&r), 2);
        EXPECT_GE(r.left, window::layout::kRightPartLeft) << name;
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
    EXPECT_EQ(client.right, window::layout::kClientMaxWidth);
    RECT editor;
    ::GetWindowRect(control("Memo2"), &editor);
    ::MapWindowPoints(HWND_DESKTOP, window->handle(), reinterpret_cast<POINT*>(&editor), 2);
    EXPECT_EQ(editor.right, window::layout::kClientMaxWidth - 8);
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
    // Its text stays clear of the size grip at the bar's right end.
    std::string stageShown;
    int stageRoom = 0, stageWidth = 0;
    programmer->onStart = [&] {
        const HWND bar = window->control("StatusBar");
        wchar_t part[256] = {};
        ::SendMessageW(bar, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(part));
        stageShown = platform::narrow(part);
        RECT r{};
        ::SendMessageW(bar, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&r));
        stageRoom = (r.right - r.left) - ::GetSystemMetrics(SM_CXVSCROLL);
        const HDC dc = ::GetDC(bar);
        const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(bar, WM_GETFONT, 0, 0)));
        SIZE size{};
        ::GetTextExtentPoint32W(dc, part, ::lstrlenW(part), &size);
        ::SelectObject(dc, old);
        ::ReleaseDC(bar, dc);
        stageWidth = size.cx;
    };
    click("UpdateBtn");

    ASSERT_TRUE(prompts.errors.empty()) << prompts.errors.front();
    EXPECT_EQ(stageShown.rfind("Stage 3 of ", 0), 0u) << stageShown;
    EXPECT_NE(stageShown.find("Controller firmware"), std::string::npos) << stageShown;
    EXPECT_GT(stageRoom, stageWidth);
    EXPECT_EQ(window->statusHints().stage(), "");  // gone with the update
    EXPECT_EQ(run->updater().lastUpdate, update::UpdateOutcome::Finished);
    ASSERT_FALSE(prompts.boxes.empty());
    const std::string& outcome = prompts.boxes.back().text;
    EXPECT_EQ(outcome.substr(0, outcome.find("\r\r")), "Operation succesfull.\rFinished.\rQV7 board ready for test.")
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
    EXPECT_EQ(text("SetUserNameBtn"), "Set &New User Name");  // Alt+N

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
    EXPECT_EQ(colour(), RGB(form::kLedBusy.red, form::kLedBusy.green, form::kLedBusy.blue));
    pump(400);  // more than the eleven ticks of 10 ms
    EXPECT_EQ(run->form().ledColor.get(), form::kLedIdle);
    EXPECT_EQ(colour(), RGB(form::kLedIdle.red, form::kLedIdle.green, form::kLedIdle.blue));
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

// A long device text shows its start and its end around "…"; where
// Explorer cannot be started, Open Log Folder shows the folder's path.
TEST_F(Win32Window, TheDeviceFieldKeepsBothEndsAndTheLogFolderIsNamedWithoutExplorer)
{
    window->startUp();
    run->form().deviceView.set("COM /tmp/qv7-virtual-9aB3xZ/ttyQV7-0 in use - avrdude writes the controller firmware");
    const std::string shown = text("DeviceView");
    EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;
    EXPECT_EQ(shown.rfind("COM /tmp", 0), 0u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 8), "firmware") << shown;
    run->form().deviceView.set("Connected");
    EXPECT_EQ(text("DeviceView"), "Connected");

    std::wstring boxText, boxTitle;
    dialogtest::Script script;
    script.onDialog(L"QV7 Flash", [&](HWND box) {
        boxTitle = dialogtest::textOf(box);
        boxText = dialogtest::itemText(box, 0xFFFF);
        dialogtest::click(box, IDOK);
    });
    std::wstring opened;
    static std::wstring* openedAt = nullptr;
    openedAt = &opened;
    win32view::openLogFolder(window->handle(), run->updater(), [](HWND, const std::wstring& folder) {
        *openedAt = folder;
        return false;  // no Explorer
    });
    ASSERT_TRUE(script.finished());
    const std::wstring folder = platform::widen(run->updater().logFolder());
    EXPECT_EQ(opened, folder);
    EXPECT_EQ(boxTitle, L"QV7 Flash");
    EXPECT_NE(boxText.find(folder), std::wstring::npos) << platform::narrow(boxText);
}

TEST_F(Win32Window, StopEndsTheUpdateAndTheWindowStaysShowingTheEarlyEnd)
{
    const char* const kEarlyEnd = "##### Update ended early: interrupted by the user.";
    for (const bool duringAvrdude : {false, true}) {
        SCOPED_TRACE(duringAvrdude ? "during avrdude" : "at the update's first wait");
        window.reset();
        board = std::make_shared<sim::VirtualProvider>(clock, "serial=4711,user=Chapel Organ,fw=4.15,scan-core=6");
        auto runner = std::make_unique<scenario::ReleaseProgrammer>(*board);
        programmer = runner.get();
        run = std::make_unique<session::Session>(board, clock, windowThread, prompts, appDir.string(), std::move(runner));
        keepFilesInAppDir();
        window = std::make_unique<win32view::TForm1>(run->updater());
        prompts.closeQuestions = 0;
        window->startUp();
        ASSERT_TRUE(enabled("UpdateBtn"));
        // The close arrives while the update processes messages; the
        // question is answered Stop.
        prompts.closeAnswer = true;
        if (duringAvrdude) programmer->onStart = [this] { ::PostMessageW(window->handle(), WM_CLOSE, 0, 0); };
        else ::PostMessageW(window->handle(), WM_CLOSE, 0, 0);
        click("UpdateBtn");

        EXPECT_EQ(prompts.closeQuestions, 1);
        EXPECT_EQ(programmer->runs, duringAvrdude ? 1 : 0);  // avrdude, once started, was let finish
        EXPECT_NE(run->updater().lastUpdate, update::UpdateOutcome::Finished);
        for (const auto& box : prompts.boxes) EXPECT_EQ(box.text.find("Operation succesfull."), std::string::npos);
        // The window stays, its console showing how the update ended.
        EXPECT_TRUE(window->exists());
        EXPECT_FALSE(window->formDestroyed());
        EXPECT_TRUE(consoleHas(kEarlyEnd));
        EXPECT_NE(text("Memo1").find(kEarlyEnd), std::string::npos);
        EXPECT_EQ(::SendMessageW(control("TransferProgress"), PBM_GETPOS, 0, 0), 0);
        EXPECT_FALSE(visible("NoticeLabel"));
        if (!duringAvrdude) {
            EXPECT_EQ(board->device(0).state().userName, "Chapel Organ");
        }
        // Nothing runs now: a close closes.
        window->close();
        EXPECT_TRUE(window->formDestroyed());
        EXPECT_FALSE(window->exists());
        EXPECT_EQ(prompts.closeQuestions, 1);
    }
}

// The real close question during the FPGA transfer: centred on the window
// and no wider, its buttons saying what they do, its text following the
// block being sent; the notice stands whole on its own line meanwhile.
TEST_F(Win32Window, TheCloseQuestionFollowsTheBlockAndKeepLetsTheUpdateFinish)
{
    RealCloseQuestion realPrompts;
    startWith(realPrompts);
    auto& form = run->form();

    bool asked = false, checked = false;
    std::wstring textThen, textNow, expectedNow, stop, keep;
    int defaultId = 0;
    RECT boxRect{}, windowRect{};
    bool noticeWhole = false;
    form.progressPosition.onChange([&](int position) {
        if (form.stageName.get() != "FPGA image") return;
        if (position == 50) {
            // The notice at the default width, before the question covers it.
            ::UpdateWindow(window->handle());
            win32test::saveScreenshot(window->handle(), QV7_WIN32_SCREENSHOT_DIR "/qv7flash-win32-notice.png");
        }
        if (!asked && position == 100) {
            asked = true;
            ::PostMessageW(window->handle(), WM_CLOSE, 0, 0);
        }
        const HWND box = ::FindWindowW(L"#32770", closequestion::kTitle);
        if (!box || checked) return;
        if (textThen.empty()) textThen = dialogtest::itemText(box, closequestion::kTextId);
        if (position < 400) return;
        checked = true;
        textNow = dialogtest::itemText(box, closequestion::kTextId);
        expectedNow = L"(FPGA image, block " + std::to_wstring(position + 1) + L" of " +
                      std::to_wstring(form.progressMax.get() + 1) + L")";
        stop = dialogtest::itemText(box, IDOK);
        keep = dialogtest::itemText(box, IDCANCEL);
        defaultId = dialogtest::defaultButton(box);
        ::GetWindowRect(box, &boxRect);
        ::GetWindowRect(window->handle(), &windowRect);
        const HWND notice = control("NoticeLabel");
        SIZE extent{};
        if (const HDC dc = ::GetDC(notice)) {
            const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(notice, WM_GETFONT, 0, 0)));
            const std::wstring noticeText = platform::widen(window::kDoNotSwitchOff);
            ::GetTextExtentPoint32W(dc, noticeText.c_str(), static_cast<int>(noticeText.size()), &extent);
            ::SelectObject(dc, old);
            ::ReleaseDC(notice, dc);
        }
        RECT noticeRect{};
        ::GetClientRect(notice, &noticeRect);
        noticeWhole = ::IsWindowVisible(notice) && text("NoticeLabel") == window::kDoNotSwitchOff &&
                      extent.cx <= noticeRect.right;
        ::UpdateWindow(window->handle());
        ::UpdateWindow(box);
        win32test::saveScreenshot(window->handle(), QV7_WIN32_SCREENSHOT_DIR "/qv7flash-win32-fpga-transfer.png");
        win32test::saveScreenshot(box, QV7_WIN32_SCREENSHOT_DIR "/qv7flash-win32-close-question.png");
        ::PostMessageW(::GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0);
    });
    click("UpdateBtn");

    ASSERT_TRUE(checked);
    EXPECT_EQ(realPrompts.closeQuestions, 1);
    EXPECT_NE(textThen.find(L"(FPGA image, block "), std::wstring::npos);
    EXPECT_NE(textNow.find(expectedNow), std::wstring::npos) << platform::narrow(textNow);
    EXPECT_NE(textNow, textThen);
    EXPECT_EQ(stop, L"Stop the update");
    EXPECT_EQ(keep, L"Keep updating");
    EXPECT_EQ(defaultId, IDCANCEL);
    EXPECT_LE(boxRect.right - boxRect.left, windowRect.right - windowRect.left);
    EXPECT_LE(std::abs((boxRect.left + boxRect.right) - (windowRect.left + windowRect.right)), 4);
    EXPECT_TRUE(noticeWhole);
    // Kept going, the update finished and the window stayed.
    EXPECT_EQ(run->updater().lastUpdate, update::UpdateOutcome::Finished);
    EXPECT_TRUE(window->exists());
    EXPECT_FALSE(visible("NoticeLabel"));
    window.reset();  // before the prompts they use go
    run.reset();
}

TEST_F(Win32Window, AnUpdateRunsOnWhileTheRealCloseQuestionIsUp)
{
    // The close question is the window's own box (the other boxes stay
    // scripted).
    RealCloseQuestion realPrompts;
    startWith(realPrompts);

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
    const std::string& outcome = realPrompts.boxes.back().text;
    EXPECT_EQ(outcome.substr(0, outcome.find("\r\r")), "Operation succesfull.\rFinished.\rQV7 board ready for test.");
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

// Keys sent as the keyboard sends them.
void sendKeys(std::initializer_list<std::pair<WORD, bool>> keys)  // key, released
{
    std::vector<INPUT> inputs;
    for (const auto& [key, up] : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    }
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// What a timer sees of the status bar while the window's menu is open (the
// menu's own loop runs the timer).
struct MenuWatch {
    HWND bar = nullptr;
    bool hintShown = false, closing = false;
    int ticks = 0;
    static inline MenuWatch* current = nullptr;

    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD)
    {
        MenuWatch& w = *current;
        wchar_t text[256] = {};
        ::SendMessageW(w.bar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
        w.hintShown = w.hintShown || platform::narrow(text) == session::kChooseReleaseFolderHint;
        ++w.ticks;
        if (w.ticks == 5 && !w.hintShown) sendKeys({{VK_DOWN, false}, {VK_DOWN, true}});  // onto the item
        if (!w.closing && (w.hintShown || w.ticks > 50)) {
            w.closing = true;
            sendKeys({{VK_ESCAPE, false}, {VK_ESCAPE, true}, {VK_ESCAPE, false}, {VK_ESCAPE, true}});
        }
    }
};

TEST_F(Win32Window, AMenusHintGoesWhenTheMenuCloses)
{
    window->startUp();
    ::SetForegroundWindow(window->handle());
    pump(50);
    const std::string before = statusHint();
    ASSERT_EQ(before, "Establish USB connection to QV7 board");

    // File opened with Alt+F; its item's hint shows; Escape twice closes it.
    MenuWatch watch;
    watch.bar = control("StatusBar");
    MenuWatch::current = &watch;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, &MenuWatch::tick);
    sendKeys({{VK_MENU, false}, {'F', false}, {'F', true}, {VK_MENU, true}});
    pump(300);
    for (int i = 0; i < 100 && !watch.closing; ++i) pump(20);
    pump(100);
    ::KillTimer(nullptr, timer);
    MenuWatch::current = nullptr;

    EXPECT_TRUE(watch.hintShown);
    EXPECT_EQ(statusHint(), before);
}

}  // namespace

TEST(Win32ReleaseFolder, RememberedInTheUsersRegistryAndForgottenWhenItHoldsNoConfiguration)
{
    const fs::path release = fs::temp_directory_path() / ("qv7win32-release-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(release);
    fs::create_directories(release);
    const fs::path program = release / "program";
    fs::create_directories(program);

    ASSERT_TRUE(win32view::rememberReleaseFolder(release.string()));
    EXPECT_EQ(win32view::rememberedReleaseFolder(), release.string());
    // No configuration in it: not used, and to be forgotten.
    auto choice = session::windowReleaseFolder(session::Options{}, program.string(),
                                               win32view::rememberedReleaseFolder(), "");
    EXPECT_EQ(choice.folder, "");
    EXPECT_TRUE(choice.forgetRemembered);
    std::ofstream(release / "qv7_flash_config.ini") << "firmware_name=x\r\n";
    choice = session::windowReleaseFolder(session::Options{}, program.string(), win32view::rememberedReleaseFolder(), "");
    EXPECT_EQ(choice.folder, release.string());
    EXPECT_FALSE(choice.forgetRemembered);

    win32view::forgetReleaseFolder();
    EXPECT_EQ(win32view::rememberedReleaseFolder(), "");
    fs::remove_all(release);
}

// Update over settings that wait in a backup: the same two questions as in
// the Qt window (they come from the updater through the prompts); both
// declined, nothing is written to the board.
TEST_F(Win32Window, UpdateRefusesWhileABackupOfTheBoardAwaitsItsRestore)
{
    run->updater().unrestoredPolicy = update::Qv7Updater::UnrestoredPolicy::Ask;  // as the window's start sets it
    const std::string state = (appDir / "state").string() + "\\";
    run->updater().env().stateDir = state;
    release::SettingsBackup saved;
    saved.serial = "4711";
    saved.userName = "Chapel Organ West";
    saved.created = "2026-12-16T03:49:07Z";
    saved.restorePresets = true;
    saved.values = {{1000, 5}};
    const std::string backup = release::writeBackup((appDir / "elsewhere").string(), saved, {});
    release::writeUnfinishedUpdate(state, {"4711", "Restoring settings", false, backup,
                                           release::readBackup(backup).statedDigest, "", "it was interrupted"});
    window->startUp();
    ASSERT_TRUE(enabled("UpdateBtn"));
    prompts.boxes.clear();
    prompts.answers = {form::BoxAnswer::Cancel, form::BoxAnswer::Cancel};
    board->device(0).clearTranscript();
    click("UpdateBtn");
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[0].text.rfind("Update not started: the settings of this QV7 wait in a backup.\r", 0), 0u)
        << prompts.boxes[0].text;
    EXPECT_EQ(prompts.boxes[1].text.rfind("Update anyway, keep the backup " + backup + "?\r", 0), 0u)
        << prompts.boxes[1].text;
    EXPECT_EQ(programmer->runs, 0);
    for (const auto& e : board->device(0).transcript())
        EXPECT_FALSE(e.kind == sim::TranscriptEntry::Kind::Line && e.text.rfind("wen=1", 0) == 0) << e.text;
    EXPECT_TRUE(enabled("UpdateBtn"));
}
