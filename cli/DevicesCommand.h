// qv7flash-cli devices [--port PATH | --virtual-board [KNOBS]]: lists the
// attached devices exactly as the enumeration fills the device tables.
#pragma once

#include "board/qv7_com.h"
#include "cli/Command.h"
#include "cli/RunReport.h"

#include <iosfwd>
#include <functional>
#include <memory>
#include <vector>

namespace cli {

// Enumerates through `com` and prints one line per table entry:
// "<index>\t<serial>\t<description>\t<provider>\t<port>" (port "-" when the
// provider cannot name it), and answers the rows. A failed enumeration
// prints its status to `err` and answers NoDevice, as does an empty list
// ("No FTDI device found" on `out`, then on `err` why, when the provider
// knows: a --port that does not exist). More devices than the tables hold
// are listed up to the table size, followed by a line saying how many were
// reported. `providerName` names the provider that answered the enumeration.
Outcome listDevices(board::qv7_com& com, const std::function<std::string()>& providerName, std::ostream& out,
                    std::ostream& err, std::vector<DeviceRow>& rows);

std::unique_ptr<Command> makeDevicesCommand();

}  // namespace cli
