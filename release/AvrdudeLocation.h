// Where the avrdude program and its configuration are taken from: the
// program folder (AppDir) first, then the system's installation (a
// distribution's package). Used by the configuration check and by the
// controller update, so both agree.
#pragma once

#include <string>

namespace release {

struct AvrdudeLocation {
    std::string program;  // full path; empty when there is none
    std::string conf;     // full path; empty when there is none
};

// Program: AppDir + "avrdude.exe" or AppDir + "avrdude", else
// `systemProgram` when that file exists. Configuration: AppDir +
// "avrdude.conf", else `systemConf` when that file exists. `appDir` ends
// with a separator; empty system paths are not looked at.
AvrdudeLocation locateAvrdude(const std::string& appDir, const std::string& systemProgram,
                              const std::string& systemConf);

}  // namespace release
