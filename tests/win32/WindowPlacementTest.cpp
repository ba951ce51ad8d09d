// The window's place survives from one run to the next: saved from one
// window, it puts the next one there; a place off every monitor is not used.
#include "app/win32/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

HWND plainWindow()
{
    return ::CreateWindowExW(0, L"STATIC", L"placement", WS_OVERLAPPEDWINDOW, 40, 50, 300, 200, nullptr, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

RECT normalRect(HWND window)
{
    WINDOWPLACEMENT place{};
    place.length = sizeof place;
    ::GetWindowPlacement(window, &place);
    return place.rcNormalPosition;
}

class WindowPlacementTest : public ::testing::Test {
protected:
    // The program's own remembered place is not left changed by the test.
    ~WindowPlacementTest() override
    {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\qv7flash\\qv7flash", L"windowPlacement");
    }
};

TEST_F(WindowPlacementTest, TheNextWindowOpensWhereTheLastOneWasLeft)
{
    const HWND first = plainWindow();
    ASSERT_NE(first, nullptr);
    ::MoveWindow(first, 120, 90, 520, 610, FALSE);
    ASSERT_TRUE(win32view::savePlacement(first));
    const RECT saved = normalRect(first);
    ::DestroyWindow(first);

    const HWND next = plainWindow();
    ASSERT_NE(next, nullptr);
    win32view::restorePlacement(next);
    const RECT restored = normalRect(next);
    EXPECT_EQ(restored.left, saved.left);
    EXPECT_EQ(restored.top, saved.top);
    EXPECT_EQ(restored.right - restored.left, 520);
    EXPECT_EQ(restored.bottom - restored.top, 610);
    EXPECT_FALSE(::IsWindowVisible(next));  // shown by the caller, not here
    ::DestroyWindow(next);
}

// Kept in 96-dpi units: a window saved on a screen of 96 dpi comes back on
// one of 144 dpi half as large again in pixels, as its layout is, so its
// right part is not cut; and back at 96 dpi as it was.
TEST_F(WindowPlacementTest, APlaceSavedAt96DpiIsAsLargeAt144Dpi)
{
    const HWND first = plainWindow();
    ASSERT_NE(first, nullptr);
    ::MoveWindow(first, 120, 90, 520, 610, FALSE);
    ASSERT_TRUE(win32view::savePlacement(first, 96));
    ::DestroyWindow(first);

    // A new window restored at `dpi`: its normal rectangle, saved again at that dpi.
    const auto reopenedAt = [](int dpi) {
        const HWND window = plainWindow();
        win32view::restorePlacement(window, dpi);
        const RECT r = normalRect(window);
        EXPECT_TRUE(win32view::savePlacement(window, dpi));
        ::DestroyWindow(window);
        return r;
    };
    const RECT large = reopenedAt(144);
    EXPECT_EQ(large.left, 180);
    EXPECT_EQ(large.top, 135);
    EXPECT_EQ(large.right - large.left, 780);
    EXPECT_EQ(large.bottom - large.top, 915);
    const RECT back = reopenedAt(96);
    EXPECT_EQ(back.left, 120);
    EXPECT_EQ(back.right - back.left, 520);
    EXPECT_EQ(back.bottom - back.top, 610);
}

TEST_F(WindowPlacementTest, APlaceNoMonitorShowsIsNotUsed)
{
    const HWND first = plainWindow();
    ASSERT_NE(first, nullptr);
    ::MoveWindow(first, 60000, 60000, 300, 200, FALSE);
    ASSERT_TRUE(win32view::savePlacement(first));
    ::DestroyWindow(first);

    const HWND next = plainWindow();
    ASSERT_NE(next, nullptr);
    const RECT before = normalRect(next);
    win32view::restorePlacement(next);
    const RECT after = normalRect(next);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    ::DestroyWindow(next);
}

}  // namespace
