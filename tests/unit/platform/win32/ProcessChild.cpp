// The child the Win32 process runner's tests start. It reports what it got
// in files of its working directory:
//   qv7_process_child echo ARG...   writes "out": the working directory, then
//                                   each argument on a line (UTF-8); exit 3
//   qv7_process_child wait          writes its process id to "pid", then
//                                   waits until it is ended
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string s(static_cast<std::size_t>(n - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
    return s;
}

bool writeFile(const wchar_t* name, const std::string& text)
{
    HANDLE h = ::CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(h);
    return ok && written == text.size();
}

}  // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc < 2) return 100;
    const std::wstring mode = argv[1];
    if (mode == L"echo") {
        wchar_t cwd[MAX_PATH + 1];
        const DWORD n = ::GetCurrentDirectoryW(MAX_PATH + 1, cwd);
        std::string out = n > 0 && n <= MAX_PATH ? utf8(cwd) : std::string("?");
        out += '\n';
        for (int i = 2; i < argc; ++i) out += utf8(argv[i]) + '\n';
        return writeFile(L"out", out) ? 3 : 101;
    }
    if (mode == L"wait") {
        if (!writeFile(L"pid.tmp", std::to_string(::GetCurrentProcessId())) ||
            !::MoveFileExW(L"pid.tmp", L"pid", MOVEFILE_REPLACE_EXISTING))
            return 102;
        for (;;) ::Sleep(1000);
    }
    return 100;
}
