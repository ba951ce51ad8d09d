/*
 * Finds the running program's folder through /proc/self/exe, keeping the final slash so a file
 * name can be appended directly.
 */
#include "../AppDir.h"

#include <climits>
#include <unistd.h>

namespace platform {

char pathSeparator() { return '/'; }

std::string executableDir()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.find_last_of('/') + 1);
}

}  // namespace platform
