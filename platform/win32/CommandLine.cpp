#include "platform/CommandLine.h"

#include "platform/win32/WideText.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {

std::vector<std::string> commandLineArguments(int, char**)
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i) args.push_back(narrow(wide[i]));
    if (wide) ::LocalFree(wide);
    return args;
}

}  // namespace platform
