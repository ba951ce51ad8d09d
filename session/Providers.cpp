/*
 * Pairs each device provider's name with a factory and builds one on request. createNamedProvider
 * walks the table kept by providerTable, takes the entry whose name matches and calls its factory
 * with the caller's option string, whose meaning differs per provider. The names from
 * automaticProviderOrder must match the table's spelling, since createNamedProvider answers an
 * unlisted name with std::invalid_argument.
 */
#include "session/Providers.h"

#include "platform/Clock.h"
#include "sim/VirtualProvider.h"
#include "usb/providers/SerialPortProvider.h"
#include "usb/providers/d2xx/D2xxProvider.h"

#include <array>
#include <cstdlib>
#include <stdexcept>

namespace session {

std::span<const ProviderInfo> providerTable()
{
    // A function-local static lives until the program ends, so the returned span stays valid for
    // its callers. A further entry needs the array's size raised too.
    static const std::array<ProviderInfo, 3> table = {
        ProviderInfo{"serialport", "FTDI cables through the system's serial driver (or one port by path)",
                     [](const std::string& options) {
                         usb::SerialPortSetup setup;
                         setup.port = options;
                         return usb::createSerialPortProvider(setup);
                     }},
        ProviderInfo{"d2xx", "FTDI's D2XX library (" + usb::defaultD2xxLibrary() + ") loaded at run time",
                     [](const std::string& options) {
                         // Tests name the virtual board's stand-in by its path.
                         const char* standIn = std::getenv(usb::kD2xxTestLibraryVariable);
                         // Explicit options win over the environment: with the variable set to
                         // /tmp/a.so, options "/opt/b.so" are still passed as given, and empty
                         // options become /tmp/a.so. With neither, the empty string is passed on.
                         return usb::createD2xxProvider(options.empty() && standIn ? standIn : options);
                     }},
        ProviderInfo{"virtual", "the virtual QV7 board (options: knobs, e.g. fw=4.1,nak=3)",
                     [](const std::string& options) -> std::shared_ptr<usb::FTDIdll> {
                         return std::make_shared<sim::VirtualProvider>(std::make_unique<platform::SteadyClock>(),
                                                                       options);
                     }},
    };
    return table;
}

std::shared_ptr<usb::FTDIdll> createNamedProvider(const std::string& name, const std::string& options)
{
    for (const ProviderInfo& p : providerTable())
        if (p.name == name) return p.factory(options);
    throw std::invalid_argument("Unknown device provider \"" + name + "\"");
}

std::vector<std::string> automaticProviderOrder()
{
    // FTDI's library comes with every FTDI driver on Windows; on Linux it is
    // usable only where the kernel's driver has let go of the chip.
#if defined(_WIN32)
    return {"d2xx", "serialport"};
#else
    return {"serialport", "d2xx"};
#endif
}

}  // namespace session
