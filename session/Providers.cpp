// The providers the front ends can choose from. Static libraries drop
// self-registering objects nobody references, so they are named here.
#include "session/Options.h"
#include "sim/VirtualProvider.h"
#include "usb/providers/SerialPortProvider.h"
#include "usb/providers/d2xx/D2xxProvider.h"

namespace session {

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

void registerProviders()
{
    static const bool once = [] {
        usb::registerSerialPortProvider();
        sim::registerVirtualProvider();
        usb::registerD2xxProvider();
        return true;
    }();
    (void)once;
}

}  // namespace session
