// Runtime errors that end the current user action (never the program).
// The window shows their message in an error box; the command-line tool
// prints it and exits non-zero. Device-layer misuse has its own type in usb/.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// A reply, a configured value or a parameter name that is not a number.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened, read or written (message names the file).
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace platform
