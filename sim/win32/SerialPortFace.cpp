// The virtual board's serial port on Windows: there is no pseudo-terminal to
// offer, so the port is absent. Its name lies in the Win32 device namespace
// under a device nobody provides (opening it fails with "file not found"),
// probe() answers ENOENT, bytes for the port are dropped, and no thread runs.
// The USB side, the firmware and the bootloader work as everywhere; the
// board then moves only inside the device's own calls.
#include "sim/SerialPortFace.h"

#include <cerrno>

namespace sim {

SerialPortFace::SerialPortFace(std::string linkPath, Callbacks callbacks)
    : link_(std::move(linkPath)), callbacks_(std::move(callbacks))
{
}

SerialPortFace::~SerialPortFace() { stop(); }

void SerialPortFace::stop() { stop_ = true; }

void SerialPortFace::write(const std::uint8_t*, std::size_t) {}

void SerialPortFace::flush() {}

int SerialPortFace::probe() const { return ENOENT; }

void SerialPortFace::run() {}

std::string makePortFolder() { return R"(\\.\qv7-virtual-board-absent)"; }

void removePortFolder(const std::string&) {}

}  // namespace sim
