// The device providers the front ends can choose from, as one fixed table:
// the system's serial driver, FTDI's D2XX library, the virtual board.
// --provider, the automatic order, `devices` and --version all read it.
#pragma once

#include "usb/FTDIdll.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace session {

struct ProviderInfo {
    std::string name;         // "serialport", "d2xx", "virtual"
    std::string description;  // one line for --version and --help
    // `options` is provider-specific (a port path, the D2XX library, the
    // virtual board's knobs). Throws std::invalid_argument for options it
    // cannot use and usb::ProviderUnavailable when the provider cannot work
    // here.
    std::function<std::shared_ptr<usb::FTDIdll>(const std::string& options)> factory;
};

// In the order --provider lists them. Made on the first call; never changes.
std::span<const ProviderInfo> providerTable();

// The provider `name` of the table, made with `options`. Throws
// std::invalid_argument when no provider has that name, and what its
// factory throws.
std::shared_ptr<usb::FTDIdll> createNamedProvider(const std::string& name, const std::string& options);

// The order in which providers are tried when none is chosen.
std::vector<std::string> automaticProviderOrder();

}  // namespace session
