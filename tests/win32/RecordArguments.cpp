// qv7-record-arguments.exe: a stand-in for a system program whose effect
// wine does not have (its icacls.exe does nothing): appends its command line
// as one line to recorded-arguments.txt beside itself and exits with 0. For
// scripts/windows-installer-test.sh, which checks what the installer asked
// for.
#include <windows.h>

#include <cstdio>
#include <string>

int main()
{
    wchar_t self[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    std::wstring file(self, length);
    file = file.substr(0, file.find_last_of(L"\\/") + 1) + L"recorded-arguments.txt";
    std::FILE* out = ::_wfopen(file.c_str(), L"ab");
    if (!out) return 1;
    const wchar_t* line = ::GetCommandLineW();
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8.data(), bytes, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);  // the terminating NUL
    std::fprintf(out, "%s\n", utf8.c_str());
    std::fclose(out);
    return 0;
}
