/*
 * Loads a library at run time and looks up its functions. A failed load puts the library's name
 * and the system's text in error_ and leaves handle_ null, for which symbol returns null and the
 * destructor does nothing.
 */
#include "platform/SharedLibrary.h"

#include "platform/win32/SystemMessage.h"
#include "platform/win32/WideText.h"

#include <windows.h>

#include <string>

namespace platform {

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
