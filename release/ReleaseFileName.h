// File names in the configuration (avr_filename and the image keys): a file
// in the release folder or in a folder below it, written with "/" or "\"
// between folder and file name on every platform ("images\taper1.bin").
#pragma once

#include <string>

namespace release {

// Empty when `name` names a place below the release folder; otherwise why
// not: an absolute path (a leading "/" or "\"), a drive letter or any other
// ":" (on Windows also an alternate data stream), or a ".." folder, which
// would leave the release folder.
std::string releaseFileNameProblem(const std::string& name);

// `name` with both separators turned into the platform's own, as the
// release folder's path is joined with it (AppDir + localFileName(name)).
std::string localFileName(std::string name);

}  // namespace release
