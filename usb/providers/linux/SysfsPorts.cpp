/*
 * Finds USB serial adapters by walking sysfs and reading its small text attributes. scanFtdiPorts
 * lists class/tty, keeps the names ttyUsbNumber accepts and hands each to usbPortOfTty, which
 * climbs from the tty's device link to the USB device and fills a SysfsPort. An absent attribute
 * becomes an empty string or zero, not a failure. No state is kept between calls, so each scan
 * reads sysfs anew.
 */
#include "SysfsPorts.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace usb::linux_serial {
namespace fs = std::filesystem;
namespace {

// First line of a sysfs attribute, without its line break; "" when absent.
std::string attribute(const fs::path& dir, const char* name)
{
    std::ifstream in(dir / name);
    std::string line;
    if (in) std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// from_chars leaves v alone when the text has no leading digits or the value overflows, so both
// give 0.
std::uint32_t number(const std::string& text, int base)
{
    std::uint32_t v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v, base);
    return v;
}

// Only the high byte selects the type: 0x0600 and 0x0601 both give 5.
std::uint32_t typeOfBcdDevice(std::uint32_t bcd)
{
    switch (bcd & 0xFF00) {
    case 0x0200: return 1;  // FT232AM
    case 0x0400: return 0;  // FT232BM
    case 0x0500: return 4;  // FT2232C
    case 0x0600: return 5;  // FT232R
    case 0x0700: return 6;  // FT2232H
    case 0x0800: return 7;  // FT4232H
    case 0x0900: return 8;  // FT232H
    case 0x1000: return 9;  // FT-X
    default: return 3;
    }
}

bool ttyUsbNumber(const std::string& name, std::uint32_t& n)
{
    static const std::string prefix = "ttyUSB";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    // The number must use up the rest of the name: "ttyUSB12" gives 12, while "ttyUSB1a" is
    // refused because end stops at the "a".
    auto [end, ec] = std::from_chars(first, last, n);
    return ec == std::errc() && end == last;
}

}  // namespace

std::optional<SysfsPort> usbPortOfTty(const std::string& sysfsRoot, const std::string& ttyName)
{
    std::error_code ec;
    // Resolving the symlinks first matters: parent_path only shortens the text, so it must start
    // from the real device path to climb the device tree.
    fs::path dir = fs::canonical(fs::path(sysfsRoot) / "class" / "tty" / ttyName / "device", ec);
    if (ec) return std::nullopt;
    // Up from the interface to the USB device (the first directory with idVendor).
    for (int depth = 0; depth < 8 && !dir.empty() && dir != dir.root_path(); ++depth, dir = dir.parent_path()) {
        if (!fs::exists(dir / "idVendor", ec)) continue;
        SysfsPort port;
        port.ttyName = ttyName;
        ttyUsbNumber(ttyName, port.number);
        port.vid = static_cast<std::uint16_t>(number(attribute(dir, "idVendor"), 16));
        port.pid = static_cast<std::uint16_t>(number(attribute(dir, "idProduct"), 16));
        port.deviceType = typeOfBcdDevice(number(attribute(dir, "bcdDevice"), 16));
        // Bus 1, device 5 gives 0x0105.
        port.locid = (number(attribute(dir, "busnum"), 10) << 8) | (number(attribute(dir, "devnum"), 10) & 0xFF);
        port.serial = attribute(dir, "serial");
        port.product = attribute(dir, "product");
        return port;
    }
    return std::nullopt;
}

std::vector<SysfsPort> scanFtdiPorts(const std::string& sysfsRoot)
{
    std::vector<SysfsPort> ports;
    std::error_code ec;
    fs::directory_iterator it(fs::path(sysfsRoot) / "class" / "tty", ec);
    if (ec) return ports;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        std::uint32_t n = 0;
        if (!ttyUsbNumber(name, n)) continue;
        auto port = usbPortOfTty(sysfsRoot, name);
        if (port && port->vid == kFtdiVendor) ports.push_back(std::move(*port));
    }
    // Directory order is unspecified, and sorting by number puts ttyUSB10 after ttyUSB2, which
    // sorting by name would not.
    std::sort(ports.begin(), ports.end(), [](const SysfsPort& a, const SysfsPort& b) { return a.number < b.number; });
    return ports;
}

}  // namespace usb::linux_serial
