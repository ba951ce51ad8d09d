/*
 * Lists the serial ports present on Windows by joining two registry sources on the COM number.
 * scanComPorts walks SERIALCOMM, which decides what is present, and looks each number up in the
 * map that ftdiBusDevices builds beforehand from the FTDI bus keys; a match adds ids, serial
 * number and description. comPortNumber is the shared parser that turns names from both sources
 * into the join key. Registry text is UTF-16 and is converted to UTF-8 on its way out.
 */
#include "ComPorts.h"

#include "platform/Files.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace usb::win32_serial {
namespace {

std::string utf8(const std::wstring& text) { return platform::pathToUtf8(std::filesystem::path(text)); }

std::wstring wide(const std::string& text) { return platform::pathFromUtf8(text).wstring(); }

// A REG_SZ value, or none.
std::optional<std::wstring> stringValue(HKEY key, const wchar_t* subKey, const wchar_t* name)
{
    wchar_t data[512];
    // One wchar_t is held back, so the terminator written below fits even after a full read. A
    // longer value makes the call fail and counts as none.
    DWORD size = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegGetValueW(key, subKey, name, RRF_RT_REG_SZ, &type, data, &size) != ERROR_SUCCESS) return std::nullopt;
    data[std::min<DWORD>(size / sizeof(wchar_t), 511)] = L'\0';
    return std::wstring(data);
}

std::vector<std::wstring> subKeys(HKEY key)
{
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        // Any failure ends the list, the normal one being ERROR_NO_MORE_ITEMS. The 256 characters
        // hold the longest key name Windows allows, 255, and its terminator.
        if (::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

std::uint16_t hexAfter(const std::wstring& text, const std::wstring& tag)
{
    const auto at = text.find(tag);
    if (at == std::wstring::npos) return 0;
    try {
        // Reads at most four hex digits: "VID_0403+PID_6001" with tag "VID_" gives 0x0403. stoul
        // throws when no digit follows, which becomes 0 like a missing tag.
        return static_cast<std::uint16_t>(std::stoul(text.substr(at + tag.size(), 4), nullptr, 16));
    } catch (...) {
        return 0;
    }
}

struct BusDevice {
    std::uint16_t vid = 0, pid = 0;
    std::string serial, description;
};

// The FTDI bus's devices by their COM port's number.
std::map<std::uint32_t, BusDevice> ftdiBusDevices()
{
    std::map<std::uint32_t, BusDevice> devices;
    HKEY bus{};
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS", 0,
                        KEY_READ, &bus) != ERROR_SUCCESS)
        return devices;
    // The bus can also hold devices that are not plugged in; they do no harm in the map, because
    // scanComPorts only looks up ports it found present.
    for (const std::wstring& id : subKeys(bus)) {
        // "VID_0403+PID_6001+A50285BIA": the serial number and the interface letter.
        const auto plus = id.find(L'+', id.find(L'+') + 1);
        if (plus == std::wstring::npos) continue;
        std::wstring serial = id.substr(plus + 1);
        // Drops the interface letter: "A50285BIA" becomes "A50285BI". A single character is kept,
        // so the serial does not become empty here.
        if (serial.size() > 1) serial.pop_back();
        HKEY device{};
        if (::RegOpenKeyExW(bus, id.c_str(), 0, KEY_READ, &device) != ERROR_SUCCESS) continue;
        for (const std::wstring& instance : subKeys(device)) {
            const auto port = stringValue(device, (instance + L"\\Device Parameters").c_str(), L"PortName");
            const auto number = port ? comPortNumber(utf8(*port)) : std::nullopt;
            // An instance without a usable PortName has no key to join on.
            if (!number) continue;
            BusDevice d;
            d.vid = hexAfter(id, L"VID_");
            d.pid = hexAfter(id, L"PID_");
            d.serial = utf8(serial);
            if (auto friendly = stringValue(device, instance.c_str(), L"FriendlyName")) {
                // Cuts the port suffix: "USB Serial Port (COM5)" becomes "USB Serial Port".
                // Searching from the end leaves an earlier parenthesis in the name alone.
                const auto paren = friendly->rfind(L" (COM");
                d.description = utf8(paren == std::wstring::npos ? *friendly : friendly->substr(0, paren));
            }
            // If two instances name the same port, the one read last stays.
            devices[*number] = std::move(d);
        }
        ::RegCloseKey(device);
    }
    ::RegCloseKey(bus);
    return devices;
}

}  // namespace

std::optional<std::uint32_t> comPortNumber(const std::string& name)
{
    std::string s = name;
    if (s.rfind("\\\\.\\", 0) == 0) s = s.substr(4);
    // With the prefix gone, "COM" and one to three digits remain, so 999 is the largest number and
    // n cannot overflow.
    if (s.size() < 4 || s.size() > 6) return std::nullopt;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != "COM"[i]) return std::nullopt;
    std::uint32_t n = 0;
    for (std::size_t i = 3; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint32_t>(s[i] - '0');
    }
    return n;
}

// Windows reserves only COM1 to COM9 as plain file names; higher ports open only through the
// device namespace.
std::string comPortName(std::uint32_t n)
{
    return (n <= 9 ? "COM" : "\\\\.\\COM") + std::to_string(n);
}

bool comPortExists(const std::string& name)
{
    std::string s = name;
    if (s.rfind("\\\\.\\", 0) == 0) s = s.substr(4);
    if (s.empty()) return false;
    wchar_t target[1024];
    // QueryDosDeviceW looks up bare device names, which is why the prefix was stripped; it returns
    // 0 when it finds none.
    return ::QueryDosDeviceW(wide(s).c_str(), target, 1024) != 0;
}

std::vector<ComPort> scanComPorts()
{
    std::vector<ComPort> ports;
    HKEY map{};
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &map) != ERROR_SUCCESS)
        return ports;
    const auto bus = ftdiBusDevices();
    for (DWORD i = 0;; ++i) {
        wchar_t device[256];
        DWORD deviceLength = 256;
        wchar_t data[64];
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r = ::RegEnumValueW(map, i, device, &deviceLength, nullptr, &type,
                                       reinterpret_cast<BYTE*>(data), &dataSize);
        // An entry too large for the buffers is skipped, and the loop still moves on to the next
        // index.
        if (r == ERROR_MORE_DATA) continue;
        if (r != ERROR_SUCCESS) break;
        if (type != REG_SZ) continue;
        // RegEnumValueW does not promise a terminated string. dataSize is at most 126 bytes, so
        // the index stays within the 64 elements.
        data[std::min<DWORD>(dataSize / sizeof(wchar_t), 63)] = L'\0';
        ComPort port;
        port.name = utf8(data);
        const auto number = comPortNumber(port.name);
        if (!number) continue;
        port.number = *number;
        // The kernel device name alone marks an FTDI port, so one without a bus entry is still
        // recognised, with vid and pid left at 0.
        port.ftdi = std::wstring(device, deviceLength).rfind(L"\\Device\\VCP", 0) == 0;
        if (auto it = bus.find(port.number); it != bus.end()) {
            port.ftdi = true;
            port.vid = it->second.vid;
            port.pid = it->second.pid;
            port.serial = it->second.serial;
            port.description = it->second.description;
        }
        ports.push_back(std::move(port));
    }
    ::RegCloseKey(map);
    std::sort(ports.begin(), ports.end(), [](const ComPort& a, const ComPort& b) { return a.number < b.number; });
    return ports;
}

}  // namespace usb::win32_serial
