#include "platform/SharedLibrary.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {

std::string systemMessage(DWORD code)
{
    char* text = nullptr;
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text) ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

}  // namespace

SharedLibrary::SharedLibrary(const std::string& name)
{
    HMODULE module = ::LoadLibraryW(widen(name).c_str());
    if (!module) error_ = name + ": " + systemMessage(::GetLastError());
    handle_ = reinterpret_cast<void*>(module);
}

SharedLibrary::~SharedLibrary()
{
    if (handle_) ::FreeLibrary(reinterpret_cast<HMODULE>(handle_));
}

void* SharedLibrary::symbol(const char* name) const
{
    if (!handle_) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

}  // namespace platform
