/*
 * Normalises a folder name's end so a file name can follow.
 */
#include "AppDir.h"

namespace platform {

std::string withTrailingSeparator(std::string dir)
{
    if (dir.empty() || (dir.back() != '/' && dir.back() != pathSeparator())) dir += pathSeparator();
    return dir;
}

}  // namespace platform
