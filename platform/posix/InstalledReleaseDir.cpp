#include "platform/InstalledReleaseDir.h"

namespace platform {

// A distribution's package has no release folder of its own: --app-dir,
// or the window's File > Choose Release Folder..., names it.
std::string installedReleaseDir() { return {}; }

}  // namespace platform
