/*
 * Registers the serialport provider with a factory that takes the whole options string as the port
 * path and leaves the other setup fields at their defaults.
 */
#include "SerialPortProvider.h"

namespace usb {

void registerSerialPortProvider()
{
    registerProvider({"serialport", "FTDI cables through the system's serial driver (or one port by path)",
                      [](const std::string& options) {
                          SerialPortSetup setup;
                          setup.port = options;
                          return createSerialPortProvider(setup);
                      }});
}

}  // namespace usb
