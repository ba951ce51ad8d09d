/*
 * Returns LOCALAPPDATA in UTF-8, or an empty string when it is unset or empty.
 */
#include "../Files.h"
#include "../UserDataDir.h"

#include <cstdlib>
#include <filesystem>

namespace platform {

std::string userDataDir()
{
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || local[0] == L'\0') return {};
    return pathToUtf8(std::filesystem::path(local));
}

}  // namespace platform
