// Systems without a serial-port provider yet.
#include "usb/providers/SerialPortProvider.h"

#include <stdexcept>

namespace usb {

std::shared_ptr<FTDIdll> createSerialPortProvider(const SerialPortSetup&)
{
    throw std::invalid_argument("The serialport provider is not available on this system");
}

}  // namespace usb
