// Where the avrdude program and its configuration are taken from. On
// Windows the program's own folder comes first (the installer puts
// avrdude.exe and avrdude.conf there), then the release folder (AppDir), then
// the system's installation (PATH); elsewhere the release folder, then the
// system's (a distribution's package). Used by the configuration check, the
// controller update and the About box, so all agree.
#pragma once

#include <string>

namespace release {

struct AvrdudeLocation {
    std::string program;  // full path; empty when there is none
    std::string conf;     // full path; empty when there is none
};

// The file name a user must find: "avrdude.exe" on Windows, else "avrdude".
const char* avrdudeProgramName();

// Program: programDir + "avrdude.exe", then appDir + "avrdude.exe" or
// appDir + "avrdude", else `systemProgram` when that file exists.
// Configuration: programDir + "avrdude.conf", appDir + "avrdude.conf", else
// `systemConf` when that file exists. The folders end with a separator; empty
// folders and paths are not looked at.
AvrdudeLocation locateAvrdude(const std::string& programDir, const std::string& appDir,
                              const std::string& systemProgram, const std::string& systemConf);

// The same with the running program's folder as programDir on Windows and
// none elsewhere.
AvrdudeLocation locateAvrdude(const std::string& appDir, const std::string& systemProgram,
                              const std::string& systemConf);

}  // namespace release
