/*
 * Takes the running program's full path from Windows and returns its folder in UTF-8, with the
 * final separator kept.
 */
#include "../AppDir.h"
#include "../Files.h"

#include <windows.h>

namespace platform {

char pathSeparator() { return '\\'; }

std::string executableDir()
{
    wchar_t buf[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
    if (n == 0) return ".\\";
    const std::string path = pathToUtf8(std::filesystem::path(std::wstring(buf, n)));
    return path.substr(0, path.find_last_of("\\/") + 1);
}

}  // namespace platform
