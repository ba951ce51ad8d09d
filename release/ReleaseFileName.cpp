/*
 * Checks a configured file name by its text alone, without looking at the disk, and turns its
 * separators into the platform's own. The check knows both separators on every platform, so it
 * gives the same answer before and after localFileName.
 */
#include "release/ReleaseFileName.h"

#include <filesystem>

namespace release {

std::string releaseFileNameProblem(const std::string& name)
{
    if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        return "is an absolute path; name a file in the release folder or below it";
    if (name.find(':') != std::string::npos)
        return "holds \":\" (a drive letter or a stream); name a file in the release folder or below it";
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto end = name.find_first_of("/\\", start);
        const std::size_t stop = end == std::string::npos ? name.size() : end;
        // Whole parts are compared, so "images\..\a.bin" is refused while "a..b.bin" passes.
        if (name.compare(start, stop - start, "..") == 0)
            return "holds \"..\", which leaves the release folder; name a file in the release folder or below it";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

std::string localFileName(std::string name)
{
    constexpr char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    for (char& c : name)
        if (c == '/' || c == '\\') c = separator;
    return name;
}

}  // namespace release
