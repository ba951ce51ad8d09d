/*
 * Builds the per-user state folder under LOCALAPPDATA, or returns an empty string when the
 * variable is missing, empty or too long.
 */
#include "../StateDir.h"

#include "../Files.h"

#include <windows.h>

#include <string>

namespace platform {

std::string userStateDir()
{
    wchar_t buffer[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return pathToUtf8(std::filesystem::path(std::wstring(buffer, n))) + "\\qv7flash\\";
}

}  // namespace platform
