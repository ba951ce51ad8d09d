// What the built qv7flash.exe and qv7flash-cli.exe carry, read back as
// Explorer and the shell read it: the version information
// (GetFileVersionInfoW) and the icon (from the file, at the sizes the shell
// asks for).
#include "app/win32/qv7_flash_main.h"
#include "platform/win32/WideText.h"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Looks up one string in the version block held by `info`. The path names the table by language
// and code page in hex digits, so a string filed under another table comes back empty, just as a
// missing name does.
std::wstring versionText(const std::vector<char>& info, const wchar_t* name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!::VerQueryValueW(info.data(), path.c_str(), &value, &length) || !value) return L"";
    return static_cast<const wchar_t*>(value);
}

TEST(Win32Programs, CarryTheirVersionInformationAndTheIcon)
{
    const std::wstring version = platform::widen(QV7_VERSION);
    for (const char* exe : {QV7_WINDOW_EXE, QV7_CLI_EXE}) {
        SCOPED_TRACE(exe);
        const std::wstring file = platform::widen(exe);

        DWORD ignored = 0;
        const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
        ASSERT_GT(size, 0u);
        // VerQueryValueW hands out pointers into this buffer, not copies, so the buffer has to
        // live for as long as `fixed` is read. versionText copies its string out.
        std::vector<char> info(size);
        ASSERT_TRUE(::GetFileVersionInfoW(file.c_str(), 0, size, info.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        ASSERT_NE(fixed, nullptr);
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        // The high word is the major number and the low word the minor one: 0x00040002 gives
        // "4.2". QV7_VERSION therefore has to consist of exactly these two parts for the
        // comparison to hold.
        const std::wstring fileVersion = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                                         std::to_wstring(LOWORD(fixed->dwFileVersionMS));
        EXPECT_EQ(fileVersion, version);
        EXPECT_EQ(versionText(info, L"ProductName"), L"QV7 Flash");
        EXPECT_EQ(versionText(info, L"ProductVersion"), version);
        EXPECT_NE(versionText(info, L"FileDescription").find(L"QV7 Flash"), std::wstring::npos);

        // The icon as the shell takes it for the file, a shortcut and Apps.
        EXPECT_EQ(::ExtractIconExW(file.c_str(), -1, nullptr, nullptr, 0), 1u);
        // Mapped as a data file, the program does not run and its DLLs are not loaded; the handle
        // serves for resource lookups.
        const HMODULE module = ::LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr);
        for (const int pixels : {16, 32, 48, 256}) {
            const auto icon =
                static_cast<HICON>(::LoadImageW(module, win32view::kIconName, IMAGE_ICON, pixels, pixels, LR_DEFAULTCOLOR));
            ASSERT_NE(icon, nullptr) << pixels;
            ICONINFO parts{};
            ASSERT_TRUE(::GetIconInfo(icon, &parts));
            BITMAP colour{};
            ::GetObjectW(parts.hbmColor, sizeof colour, &colour);
            EXPECT_EQ(colour.bmWidth, pixels);
            // GetIconInfo creates both bitmaps for the caller, apart from the icon itself, so
            // DestroyIcon would not free them.
            if (parts.hbmColor) ::DeleteObject(parts.hbmColor);
            if (parts.hbmMask) ::DeleteObject(parts.hbmMask);
            ::DestroyIcon(icon);
        }
        ::FreeLibrary(module);
    }
}

}  // namespace
