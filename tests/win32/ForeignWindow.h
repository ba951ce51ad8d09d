// Reading the controls of another process's window from outside, for the
// installer test's probes. WM_GETTEXT crosses processes for edit controls
// and buttons alike. Windows builds only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

inline std::wstring textOf(HWND window)
{
    const auto length = static_cast<std::size_t>(::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(length + 1, L'\0');
    const auto copied = ::SendMessageW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

inline std::wstring classOf(HWND window)
{
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}
