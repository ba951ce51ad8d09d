// The window and the keyboard, with keys sent as the keyboard sends them
// (SendInput) to the real window under wine: Tab and Shift+Tab go round
// every control, out of the console and the editor too, Alt with the
// underlined letter presses Connect, Update and Set New User Name, Enter
// presses the focused button, Ctrl+Q closes the window.
#include "WindowFixture.h"

#include <initializer_list>
#include <vector>

namespace {

using win32test::Win32Window;

// Presses the keys in order and lets them go in the reverse order.
void press(std::initializer_list<WORD> keys)
{
    std::vector<INPUT> inputs;
    const auto key = [&](WORD code, DWORD flags) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = code;
        input.ki.dwFlags = flags;
        inputs.push_back(input);
    };
    for (const WORD k : keys) key(k, 0);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) key(*it, KEYEVENTF_KEYUP);
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

class Win32Keyboard : public Win32Window {
protected:
    void SetUp() override
    {
        window->startUp();
        ASSERT_TRUE(consoleHas("Connection to QV7 established."));
        ::SetForegroundWindow(window->handle());
        pump(50);
    }

    // The control that has the focus, by its name ("" for none of them).
    std::string focused() const
    {
        const HWND focus = ::GetFocus();
        for (const char* name : kTabOrder)
            if (window->control(name) == focus) return name;
        return "";
    }

    // Every control Tab reaches, in order, from Connect round to Connect.
    static constexpr const char* kTabOrder[] = {
        "ConnectBtn",     "UpdateBtn",       "EditUserName",     "SetUserNameBtn", "EditSerialNumber",
        "EditFirmwareVersion", "FPGAversion", "Memo1",           "EditTxPacket",   "OpenConfigBtn",
        "SaveConfigBtn",  "RestorePresetsCB", "RestoreMidiCB",   "RestoreOrganCB", "Memo2",
    };
};

// At the default width the right part is out of view and Tab passes it by;
// widened, Tab goes through it too. In the editor Ctrl+Tab types a tab.
TEST_F(Win32Keyboard, TabAndShiftTabGoRoundTheControlsInViewAlsoOutOfTheConsoleAndTheEditor)
{
    // Set New User Name is there once a name is typed.
    ::SetWindowTextW(control("EditUserName"), L"Trinity");
    ASSERT_TRUE(visible("SetUserNameBtn"));
    const std::string editor = text("Memo2");

    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "default width");
        if (wide) {
            RECT outer{}, client{};
            ::GetWindowRect(window->handle(), &outer);
            ::GetClientRect(window->handle(), &client);
            const int frame = (outer.right - outer.left) - (client.right - client.left);
            ::SetWindowPos(window->handle(), nullptr, 0, 0, window::layout::kClientMaxWidth + frame,
                           outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
            pump(50);
        }
        std::vector<std::string> order(std::begin(kTabOrder), std::end(kTabOrder));
        if (!wide) order.resize(9);  // up to EditTxPacket
        ::SetFocus(control("ConnectBtn"));
        std::vector<std::string> forward, backward;
        for (std::size_t i = 0; i < order.size(); ++i) {
            press({VK_TAB});
            pump(30);
            forward.push_back(focused());
        }
        std::vector<std::string> expected(order.begin() + 1, order.end());
        expected.push_back(order.front());
        EXPECT_EQ(forward, expected);

        for (std::size_t i = 0; i < order.size(); ++i) {
            press({VK_SHIFT, VK_TAB});
            pump(30);
            backward.push_back(focused());
        }
        expected.assign(order.rbegin(), order.rend());
        EXPECT_EQ(backward, expected);
    }
    // Tab typed nothing into the editor; Enter there still breaks a line,
    // Ctrl+Tab types a tab and leaves the focus there.
    EXPECT_EQ(text("Memo2"), editor);
    ::SetFocus(control("Memo2"));
    press({VK_RETURN});
    pump(30);
    EXPECT_EQ(text("Memo2").size(), editor.size() + 2);
    press({VK_CONTROL, VK_TAB});
    pump(30);
    EXPECT_EQ(text("Memo2").size(), editor.size() + 3);
    EXPECT_NE(text("Memo2").find('\t'), std::string::npos);
    EXPECT_EQ(focused(), "Memo2");
}

TEST_F(Win32Keyboard, AltAndTheUnderlinedLetterPressTheButtonsWhereverTheFocusIs)
{
    EXPECT_EQ(text("ConnectBtn"), "&Connect");
    EXPECT_EQ(text("UpdateBtn"), "&Update");

    // Alt+C from the console: Connect runs again (it clears the console first).
    ::SetFocus(control("Memo1"));
    run->form().console.addLine("before Alt+C");
    press({VK_MENU, 'C'});
    pump(100);
    EXPECT_FALSE(consoleHas("before Alt+C"));
    EXPECT_TRUE(consoleHas("Connection to QV7 established."));

    // Alt+U from the editor: a whole update.
    ::SetFocus(control("Memo2"));
    press({VK_MENU, 'U'});
    pump(100);
    EXPECT_EQ(run->updater().lastUpdate, update::UpdateOutcome::Finished);

    // Alt+N from the name field: the typed name is stored (Alt+S is the
    // Settings menu's).
    ::SetFocus(control("EditUserName"));
    ::SetWindowTextW(control("EditUserName"), L"St. Mary");
    ASSERT_TRUE(visible("SetUserNameBtn"));
    EXPECT_EQ(text("SetUserNameBtn"), "Set &New User Name");
    press({VK_MENU, 'N'});
    pump(100);
    EXPECT_EQ(board->device(0).state().userName, "St. Mary");
    EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();
    EXPECT_EQ(text("OpenConfigBtn"), "&Open Configuration INI");
    EXPECT_EQ(text("SaveConfigBtn"), "Sa&ve Configuration INI");
}

// The focused console has a ring around it in the highlight colour, drawn
// on the window just outside the control; it goes with the focus.
TEST_F(Win32Keyboard, TheFocusedConsoleShowsARing)
{
    const auto ringPixels = [this] {
        RECT r;
        ::GetWindowRect(control("Memo1"), &r);
        ::MapWindowPoints(nullptr, window->handle(), reinterpret_cast<POINT*>(&r), 2);
        ::InflateRect(&r, 1, 1);
        const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT);
        int count = 0;
        if (const HDC dc = ::GetDC(window->handle())) {
            for (int x = r.left; x < r.right; x += 4) {
                count += ::GetPixel(dc, x, r.top) == highlight;
                count += ::GetPixel(dc, x, r.bottom - 1) == highlight;
            }
            ::ReleaseDC(window->handle(), dc);
        }
        return count;
    };
    ::SetFocus(control("ConnectBtn"));
    pump(50);
    EXPECT_EQ(ringPixels(), 0);
    ::SetFocus(control("Memo1"));
    pump(50);
    EXPECT_GT(ringPixels(), 150);  // along its top and bottom edges
    ::SetFocus(control("ConnectBtn"));
    pump(50);
    EXPECT_EQ(ringPixels(), 0);
}

TEST_F(Win32Keyboard, EnterPressesTheFocusedButtonAndCtrlQCloses)
{
    // Enter on Connect: Connect runs again (it clears the console first).
    ::SetFocus(control("ConnectBtn"));
    run->form().console.addLine("before Enter");
    press({VK_RETURN});
    pump(100);
    EXPECT_FALSE(consoleHas("before Enter"));
    EXPECT_TRUE(consoleHas("Connection to QV7 established."));
    // Enter on Update: a whole update.
    ASSERT_TRUE(enabled("UpdateBtn"));
    ::SetFocus(control("UpdateBtn"));
    press({VK_RETURN});
    pump(100);
    EXPECT_EQ(run->updater().lastUpdate, update::UpdateOutcome::Finished);

    // Ctrl+Q from the console: the window closes, as its close box does.
    ::SetFocus(control("Memo1"));
    press({VK_CONTROL, 'Q'});
    pump(100);
    EXPECT_TRUE(window->formDestroyed());
    EXPECT_FALSE(window->exists());
}

}  // namespace
