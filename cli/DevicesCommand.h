// qv7flash-cli devices [--port PATH | --virtual-board [KNOBS]]: lists the
// attached devices exactly as the enumeration fills the device tables.
#pragma once

#include "board/qv7_com.h"
#include "cli/Command.h"

#include <iosfwd>
#include <functional>
#include <memory>

namespace cli {

// Enumerates through `com` and prints one line per table entry:
// "<index>\t<serial>\t<description>\t<provider>". A failed enumeration prints its status
// to `err` and answers NoDevice, as does an empty list ("No FTDI device
// found" on `out`). More devices than the tables hold are listed up to the
// table size, followed by a line saying how many were reported.
// `providerName` names the provider that answered the enumeration.
Outcome listDevices(board::qv7_com& com, const std::function<std::string()>& providerName, std::ostream& out,
                    std::ostream& err);

std::unique_ptr<Command> makeDevicesCommand();

}  // namespace cli
