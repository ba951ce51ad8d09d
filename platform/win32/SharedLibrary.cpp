#include "platform/SharedLibrary.h"

#include "platform/win32/SystemMessage.h"
#include "platform/win32/WideText.h"

#include <windows.h>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

#include <string>

namespace platform {

SharedLibrary::SharedLibrary(const std::string& name, Search search)
{
    const std::wstring file = widen(name);
    HMODULE module = search == Search::SystemOnly
                         ? ::LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)
                         : ::LoadLibraryW(file.c_str());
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
