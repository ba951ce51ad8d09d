// A shared library loaded at run time (dlopen / LoadLibrary) and the
// addresses of its exported functions.
//
// Ownership: the library stays loaded while the SharedLibrary lives; function
// addresses taken from it must not be called after that. Not copyable.
// Thread: load on any thread; symbol() may be called from any thread.
#pragma once

#include <string>

namespace platform {

class SharedLibrary {
public:
    // Where a library given by its file name alone is looked for.
    enum class Search {
        // The system's usual search (Windows: the program's folder and the
        // working folder first); a path is loaded as given.
        Usual,
        // The system's own libraries only. Windows: the system folder
        // (System32, LOAD_LIBRARY_SEARCH_SYSTEM32), never the program's or
        // the working folder, where anyone who may write there could plant
        // a library. POSIX: the dynamic linker's search, which knows no
        // program or working folder.
        SystemOnly,
    };

    // Loads `name` (a file name, or a path, UTF-8), searched as `search` says.
    // On failure the object is not loaded and error() says why in one line.
    explicit SharedLibrary(const std::string& name, Search search = Search::Usual);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // The system's reason the load failed ("" when loaded).
    const std::string& error() const { return error_; }
    // The address of the exported function `name`, or null when the library
    // has none (or is not loaded).
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace platform
