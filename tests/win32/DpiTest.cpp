// The window at the DPI of its screen: the layout table's rectangles and its
// font sizes times dpi/96, the client area as well, and again after the
// window learns of another DPI (WM_DPICHANGED). Saves a screenshot at the
// screen's DPI (scripts/windows-tests.sh runs this once more at 144 dpi)
// and one after the change.
#include "Screenshot.h"
#include "WindowFixture.h"

#include "app/win32/Dpi.h"

namespace {

using win32test::Win32Window;
using win32view::scaled;

// A control's rectangle in its parent's client area.
RECT placeOf(HWND control)
{
    RECT r;
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

int fontHeight(HWND control)
{
    LOGFONTW font{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font.lfHeight;
}

class Win32Dpi : public Win32Window {
protected:
    void expectLaidOutFor(int dpi)
    {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        RECT client;
        ::GetClientRect(window->handle(), &client);
        EXPECT_EQ(client.right, scaled(window::layout::kClientWidth, dpi));
        EXPECT_EQ(client.bottom, scaled(window::layout::kClientHeight, dpi));
        for (const char* name : {"LabelVersionInfo", "ConnectBtn", "BoardFrame", "EditFirmwareVersion", "Memo1",
                                 "ActivityLabel", "EditTxPacket"}) {
            const auto want = scaled(window::layout::mainWindow(name).rect, dpi);
            const RECT r = placeOf(control(name));
            EXPECT_EQ(r.left, want.x) << name;
            EXPECT_EQ(r.top, want.y) << name;
            EXPECT_EQ(r.right - r.left, want.width) << name;
            EXPECT_EQ(r.bottom - r.top, want.height) << name;
        }
        EXPECT_EQ(fontHeight(control("Memo1")), -scaled(window::layout::kFontPixels, dpi));
        EXPECT_EQ(fontHeight(control("LabelVersionInfo")), -scaled(window::layout::kTitleFontPixels, dpi));
        EXPECT_EQ(fontHeight(control("StatusBar")), -scaled(window::layout::kFontPixels, dpi));
        // The bottom row stays clear of the status bar.
        EXPECT_LE(placeOf(control("EditTxPacket")).bottom, placeOf(control("StatusBar")).top);
    }
};

TEST_F(Win32Dpi, TheLayoutAndItsFontsFollowTheDpiOfTheScreen)
{
    window->startUp();
    const int dpi = win32view::dpiOf(window->handle());
    expectLaidOutFor(dpi);
    pump(100);
    const std::string shot = QV7_WIN32_SCREENSHOT_DIR "/qv7flash-win32-window-" + std::to_string(dpi) + "dpi.png";
    EXPECT_TRUE(win32test::saveScreenshot(window->handle(), shot.c_str()));

    // Moved onto a screen of one and a half times the DPI: the system
    // suggests a rectangle, the window lays itself out anew.
    const int larger = dpi * 3 / 2;
    RECT outer;
    ::GetWindowRect(window->handle(), &outer);
    RECT suggested{outer.left, outer.top, outer.left + (outer.right - outer.left) * 3 / 2,
                   outer.top + (outer.bottom - outer.top) * 3 / 2};
    ::SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(larger, larger), reinterpret_cast<LPARAM>(&suggested));
    expectLaidOutFor(larger);
    RECT moved;
    ::GetWindowRect(window->handle(), &moved);
    EXPECT_EQ(moved.left, suggested.left);
    EXPECT_EQ(moved.top, suggested.top);
    pump(100);
    const std::string changed =
        QV7_WIN32_SCREENSHOT_DIR "/qv7flash-win32-window-" + std::to_string(dpi) + "dpi-to-" + std::to_string(larger) + ".png";
    EXPECT_TRUE(win32test::saveScreenshot(window->handle(), changed.c_str()));

    // And back.
    ::GetWindowRect(window->handle(), &outer);
    ::SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&outer));
    expectLaidOutFor(dpi);
}

}  // namespace
