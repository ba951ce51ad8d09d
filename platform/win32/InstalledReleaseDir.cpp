#include "platform/InstalledReleaseDir.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <vector>

#ifndef RRF_SUBKEY_WOW6464KEY
#define RRF_SUBKEY_WOW6464KEY 0x00010000
#endif

namespace platform {

std::string installedReleaseDir()
{
    constexpr const wchar_t* kKey = L"Software\\qv7flash\\qv7flash";
    constexpr const wchar_t* kValue = L"releaseFolder";
    constexpr DWORD kFlags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY;
    DWORD bytes = 0;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, kFlags, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return {};
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, kFlags, nullptr, buffer.data(), &bytes) != ERROR_SUCCESS)
        return {};
    std::string folder = narrow(buffer.data());
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

}  // namespace platform
