/*
 * Finds the entry that a configured file name means in the release folder, and tells whether a
 * path's real place is still inside that folder. The lookup tries the name as written, then with
 * the platform's separators, and only then walks down folder by folder comparing names without
 * letter case. The two functions share no state: the lookup does not resolve where a link leads,
 * so the result's path has to go through the second function for that.
 */
#include "release/ReleaseFile.h"

#include "platform/Files.h"
#include "release/ConfigText.h"
#include "release/ReleaseFileName.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace release {
namespace {

namespace fs = std::filesystem;

// Looks at the entry itself, not at what a link points to, so a link whose target is gone still
// counts as present. An entry whose status cannot be read counts as absent.
bool present(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// The one entry of `folder` named `part` in another letter case; empty when
// none or several (those are listed in `several`).
fs::path entryInOtherCase(const fs::path& folder, const std::string& part, std::string& several)
{
    std::vector<fs::path> matches;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (equalsIgnoringCase(platform::pathToUtf8(it->path().filename()), part)) matches.push_back(it->path());
    if (matches.size() == 1) return matches.front();
    if (matches.size() > 1) {
        several.clear();
        for (const fs::path& m : matches) several += (several.empty() ? "" : ", ") + platform::pathToUtf8(m.filename());
    }
    return {};
}

}  // namespace

ReleaseFile findReleaseFile(const std::string& appDir, const std::string& name)
{
    ReleaseFile file;
    // The path is set before each test, so a caller always has a name to show, even when nothing
    // is found.
    file.path = appDir + name;
    if (name.empty() || present(platform::pathFromUtf8(file.path))) return file;
    const std::string local = localFileName(name);
    file.path = appDir + local;
    if (present(platform::pathFromUtf8(file.path))) return file;

    // Folder by folder from the release folder down.
    fs::path at = platform::pathFromUtf8(appDir);
    // Built from the entries as the folder spells them: for "images/Taper1.bin" with
    // "Images/taper1.BIN" on disk, it ends as "Images/taper1.BIN".
    std::string found;
    bool otherCase = false;
    std::size_t start = 0;
    // "<=" lets a name ending in a separator through one last round with an empty part, which is
    // skipped like the one in "a//b".
    while (start <= local.size()) {
        const auto end = local.find(static_cast<char>(fs::path::preferred_separator), start);
        const std::string part = local.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) {
            fs::path next = at / platform::pathFromUtf8(part);
            if (!present(next)) {
                std::string several;
                next = entryInOtherCase(at, part, several);
                if (next.empty()) {
                    if (!several.empty()) file.ambiguity = "several entries match \"" + part + "\" in another letter case: " + several;
                    return file;
                }
                otherCase = true;
            }
            found += (found.empty() ? "" : std::string(1, static_cast<char>(fs::path::preferred_separator))) +
                     platform::pathToUtf8(next.filename());
            at = next;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (otherCase) {
        file.path = appDir + found;
        file.foundAs = found;
    }
    return file;
}

std::string outsideReleaseFolderProblem(const std::string& appDir, const std::string& path)
{
    std::error_code ec;
    const fs::path folder = fs::canonical(platform::pathFromUtf8(appDir), ec);
    if (ec) return {};
    const fs::path real = fs::canonical(platform::pathFromUtf8(path), ec);
    if (ec) return {};
    // Compared part by part, not as text: with the folder /srv/rel, the path /srv/rel-old/a.hex
    // shares the text prefix but differs at the second name, so it is outside.
    auto f = folder.begin();
    auto r = real.begin();
    for (; f != folder.end() && r != real.end(); ++f, ++r)
        if (*f != *r) break;
    if (f == folder.end()) return {};
    return "leads outside the release folder (to " + platform::pathToUtf8(real) +
           "); a release file must lie in the release folder or below it";
}

}  // namespace release
