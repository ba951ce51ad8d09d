// The providers the front ends can choose from. Static libraries drop
// self-registering objects nobody references, so they are named here.
#include "session/Options.h"
#include "sim/VirtualProvider.h"
#include "usb/providers/SerialPortProvider.h"

namespace session {

void registerProviders()
{
    static const bool once = [] {
        usb::registerSerialPortProvider();
        sim::registerVirtualProvider();
        return true;
    }();
    (void)once;
}

}  // namespace session
