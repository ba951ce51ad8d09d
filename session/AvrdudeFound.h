// The avrdude a controller update would run, named for the About box.
#pragma once

#include <string>

namespace session {

// "avrdude <version>: <path>" for the program release::locateAvrdude finds
// for the release folder `appDir` (with the system's avrdude as found by
// systemAvrdudeProgram), "avrdude: <path>" when its version is not known,
// or "avrdude: not found" with where it is looked for. The version is the
// avrdude-version.txt beside the program (the Windows build writes it and
// the installer carries it), else for the system's avrdude on Debian the
// package's version from dpkg's status file.
std::string avrdudeAboutLine(const std::string& appDir);

}  // namespace session
