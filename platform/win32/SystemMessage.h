// The system's text for a Windows error code (GetLastError), without its
// final line end and full stop, for messages that name the cause.
// Windows builds only. Never throws; an unknown code gives "error <code>".
#pragma once

#include <string>

namespace platform {

std::string systemMessage(unsigned long code);

}  // namespace platform
