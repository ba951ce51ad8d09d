// Finding a configured file (the controller's HEX and EEP files, the FPGA
// and slot images) in the release folder as the board will get it.
//
// Letter case: a release made on Windows may name "qv7ctrl_430.eep" where
// the folder holds "QV7CTRL_430.EEP". Where the file system tells letter
// case apart, a name that is not there as written is taken in another
// letter case when exactly one entry of its folder matches (each folder of
// the name the same way); several matches take none.
//
// Links: a file whose real place (links resolved) lies outside the release
// folder is refused: the board would get whatever the link points to.
//
// Reads the folder only. Thread: any. Errors: none thrown.
#pragma once

#include <string>

namespace release {

struct ReleaseFile {
    // The file to open: `appDir` + the name as given where that is a file,
    // else with the platform's separators (localFileName), else the entry
    // found in another letter case. Always set, also when there is none.
    std::string path;
    // The name below the release folder as found, when only another letter
    // case matched; empty otherwise.
    std::string foundAs;
    // Several entries match in another letter case: which; empty otherwise.
    std::string ambiguity;
};

// `name` as configured ("/" or "\" between folders), `appDir` with its
// trailing separator.
ReleaseFile findReleaseFile(const std::string& appDir, const std::string& name);

// Empty when the file at `path` (which exists) lies in `appDir` or below it
// once links are resolved; else the problem, naming where it leads.
std::string outsideReleaseFolderProblem(const std::string& appDir, const std::string& path);

}  // namespace release
