#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

SharedLibrary::SharedLibrary(const std::string& name, Search)
{
    handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        error_ = why ? why : name + ": cannot be loaded";
    }
}

SharedLibrary::~SharedLibrary()
{
    if (handle_) ::dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const
{
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace platform
