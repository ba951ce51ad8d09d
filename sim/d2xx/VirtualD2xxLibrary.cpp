// The virtual QV7 board behind FTDI's D2XX binary interface: built as
// libqv7-virtual-d2xx.so (and FTD2XX.DLL for Windows), it exports the FT_*
// functions the `d2xx` provider loads, so that provider's real loading code
// runs against the virtual board.
//
// Boards: the environment variable QV7_VIRTUAL_BOARD holds the knobs (as
// sim/README.md lists them; "" = one default board). Without the variable
// no device is attached. The knobs are read again by each enumeration made
// while no handle is open; a change builds new boards.
//
// Each board keeps its serial port (a pseudo-terminal on POSIX) for the
// bootloader; QV7_GetPortName / QV7_ProbePort name and probe those ports.
// Time is the steady clock. Every function may be called from any thread.
#include "sim/VirtualProvider.h"
#include "sim/d2xx/LibraryEvent.h"
#include "usb/providers/d2xx/D2xxAbi.h"

#include "platform/Clock.h"
#include "platform/EventObject.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#if defined(_WIN32)
#define QV7_EXPORT extern "C" __declspec(dllexport)
#else
#define QV7_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using d2xx::Dword;
using d2xx::Handle;
using d2xx::Status;

// Forwards the virtual chip's EventObject to the program's system event.
// Where the board has no serial-port thread of its own to move it (Windows),
// `tick` keeps the chip's time running between the program's calls, as a
// real chip's does.
class Notification {
public:
    Notification(void* libraryEvent, std::function<void()> tick) : libraryEvent_(libraryEvent), tick_(std::move(tick))
    {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                if (event_.wait(std::chrono::milliseconds(5))) {
                    if (!stop_.load()) sim::signalLibraryEvent(libraryEvent_);
                } else if (!stop_.load()) {
                    tick_();
                }
            }
        });
    }
    ~Notification()
    {
        stop_.store(true);
        event_.signal();
        thread_.join();
    }
    platform::EventObject& event() { return event_; }

private:
    void* libraryEvent_;
    std::function<void()> tick_;
    platform::EventObject event_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Library {
    std::mutex mutex;
    std::optional<std::string> knobs;  // of the boards that exist
    std::shared_ptr<sim::VirtualProvider> boards;
    std::map<usb::FT_HANDLE, std::unique_ptr<Notification>> notifications;
    std::set<usb::FT_HANDLE> open;  // handed out and not closed yet
    std::uint32_t listed = 0;        // devices of the last enumeration
};

Library& library()
{
    static Library instance;
    return instance;
}

// The boards, rebuilt when the knobs changed and nothing is open. Null
// without boards. Called with the library's lock held.
std::shared_ptr<sim::VirtualProvider> boardsLocked(Library& lib, Status& status)
{
    status = usb::FT_OK;
    if (!lib.open.empty()) return lib.boards;
    const char* env = std::getenv("QV7_VIRTUAL_BOARD");
    const std::optional<std::string> knobs = env ? std::optional<std::string>(env) : std::nullopt;
    if (lib.boards && knobs == lib.knobs) return lib.boards;
    lib.boards.reset();
    lib.knobs = knobs;
    if (!knobs) return nullptr;
    try {
        lib.boards = std::make_shared<sim::VirtualProvider>(std::make_unique<platform::SteadyClock>(), *knobs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qv7-virtual-d2xx: QV7_VIRTUAL_BOARD: %s\n", e.what());
        lib.knobs.reset();
        status = usb::FT_OTHER_ERROR;
    }
    return lib.boards;
}

std::shared_ptr<sim::VirtualProvider> boards()
{
    std::lock_guard lock(library().mutex);
    return library().boards;
}

usb::FT_HANDLE handleOf(Handle h) { return static_cast<usb::FT_HANDLE>(reinterpret_cast<std::uintptr_t>(h)); }

template <class Fn>
Status onHandle(Handle h, Fn fn)
{
    const auto b = boards();
    return b ? fn(*b, handleOf(h)) : usb::FT_INVALID_HANDLE;
}

void stopNotification(Library& lib, usb::FT_HANDLE h)
{
    std::unique_ptr<Notification> gone;
    {
        std::lock_guard lock(lib.mutex);
        auto it = lib.notifications.find(h);
        if (it == lib.notifications.end()) return;
        gone = std::move(it->second);
        lib.notifications.erase(it);
    }
}

}  // namespace

QV7_EXPORT Status QV7_D2XX_CALL FT_CreateDeviceInfoList(Dword* numDevs)
{
    if (!numDevs) return usb::FT_INVALID_PARAMETER;
    std::lock_guard lock(library().mutex);
    Status status = usb::FT_OK;
    const auto b = boardsLocked(library(), status);
    if (status != usb::FT_OK) return status;
    std::uint32_t n = 0;
    if (b) status = b->FT_CreateDeviceInfoList(&n);
    if (status != usb::FT_OK) return status;
    library().listed = n;
    *numDevs = n;
    return usb::FT_OK;
}

QV7_EXPORT Status QV7_D2XX_CALL FT_GetDeviceInfoList(d2xx::DeviceListInfoNode* dest, Dword* numDevs)
{
    if (!dest || !numDevs) return usb::FT_INVALID_PARAMETER;
    std::shared_ptr<sim::VirtualProvider> b;
    std::uint32_t n = 0;
    {
        std::lock_guard lock(library().mutex);
        b = library().boards;
        n = library().listed;
    }
    if (!b) {
        *numDevs = 0;
        return usb::FT_OK;
    }
    // Like the library: every node of the last enumeration is written.
    std::unique_ptr<usb::FT_DEVICE_LIST_INFO_NODE[]> nodes(new usb::FT_DEVICE_LIST_INFO_NODE[n ? n : 1]());
    if (const Status s = b->FT_GetDeviceInfoList(nodes.get(), &n); s != usb::FT_OK) return s;
    for (std::uint32_t i = 0; i < n; ++i) {
        d2xx::DeviceListInfoNode& to = dest[i];
        to.Flags = nodes[i].Flags;
        to.Type = nodes[i].Type;
        to.ID = nodes[i].ID;
        to.LocId = nodes[i].LocId;
        std::memcpy(to.SerialNumber, nodes[i].SerialNumber, sizeof to.SerialNumber);
        std::memcpy(to.Description, nodes[i].Description, sizeof to.Description);
        to.ftHandle = reinterpret_cast<Handle>(static_cast<std::uintptr_t>(nodes[i].ftHandle));
    }
    *numDevs = n;
    return usb::FT_OK;
}

QV7_EXPORT Status QV7_D2XX_CALL FT_OpenEx(void* arg, Dword flags, Handle* handle)
{
    if (!arg || !handle) return usb::FT_INVALID_PARAMETER;
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    Status status = usb::FT_OK;
    const auto b = boardsLocked(lib, status);
    if (!b) return usb::FT_DEVICE_NOT_FOUND;
    usb::FT_HANDLE h = 0;
    status = b->FT_OpenEx(static_cast<const char*>(arg), flags, &h);
    if (status != usb::FT_OK) return status;
    lib.open.insert(h);
    *handle = reinterpret_cast<Handle>(static_cast<std::uintptr_t>(h));
    return usb::FT_OK;
}

QV7_EXPORT Status QV7_D2XX_CALL FT_Close(Handle handle)
{
    Library& lib = library();
    stopNotification(lib, handleOf(handle));
    const Status status = onHandle(handle, [](auto& b, auto h) { return b.FT_Close(h); });
    // A handle a cycled or unplugged chip left behind is closed all the same.
    std::lock_guard lock(lib.mutex);
    lib.open.erase(handleOf(handle));
    return status;
}

QV7_EXPORT Status QV7_D2XX_CALL FT_ResetDevice(Handle handle)
{
    return onHandle(handle, [](auto& b, auto h) { return b.FT_ResetDevice(h); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_CyclePort(Handle handle)
{
    return onHandle(handle, [](auto& b, auto h) { return b.FT_CyclePort(h); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_SetBaudRate(Handle handle, Dword baud)
{
    return onHandle(handle, [&](auto& b, auto h) { return b.FT_SetBaudRate(h, baud); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_SetDataCharacteristics(Handle handle, std::uint8_t wordLength,
                                                          std::uint8_t stopBits, std::uint8_t parity)
{
    return onHandle(handle, [&](auto& b, auto h) { return b.FT_SetDataCharacteristics(h, wordLength, stopBits, parity); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_SetFlowControl(Handle handle, std::uint16_t flow, std::uint8_t xon,
                                                  std::uint8_t xoff)
{
    return onHandle(handle, [&](auto& b, auto h) { return b.FT_SetFlowControl(h, flow, xon, xoff); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_SetTimeouts(Handle handle, Dword readMs, Dword writeMs)
{
    return onHandle(handle, [&](auto& b, auto h) { return b.FT_SetTimeouts(h, readMs, writeMs); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_SetLatencyTimer(Handle handle, std::uint8_t ms)
{
    return onHandle(handle, [&](auto& b, auto h) { return b.FT_SetLatencyTimer(h, ms); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_Read(Handle handle, void* buffer, Dword toRead, Dword* read)
{
    return onHandle(handle, [&](auto& b, auto h) { return b.FT_Read(h, buffer, toRead, read); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_Write(Handle handle, void* buffer, Dword toWrite, Dword* written)
{
    return onHandle(handle, [&](auto& b, auto h) { return b.FT_Write(h, buffer, toWrite, written); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_Purge(Handle handle, Dword mask)
{
    return onHandle(handle, [&](auto& b, auto h) { return b.FT_Purge(h, mask); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_GetQueueStatus(Handle handle, Dword* rxBytes)
{
    return onHandle(handle, [&](auto& b, auto h) { return b.FT_GetQueueStatus(h, rxBytes); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_GetStatus(Handle handle, Dword* rxBytes, Dword* txBytes, Dword* eventWord)
{
    return onHandle(handle, [&](auto& b, auto h) { return b.FT_GetStatus(h, rxBytes, txBytes, eventWord); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_GetModemStatus(Handle handle, Dword* status)
{
    return onHandle(handle, [&](auto& b, auto h) { return b.FT_GetModemStatus(h, status); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_SetDtr(Handle handle)
{
    return onHandle(handle, [](auto& b, auto h) { return b.FT_SetDtr(h); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_ClrDtr(Handle handle)
{
    return onHandle(handle, [](auto& b, auto h) { return b.FT_ClrDtr(h); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_SetRts(Handle handle)
{
    return onHandle(handle, [](auto& b, auto h) { return b.FT_SetRts(h); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_ClrRts(Handle handle)
{
    return onHandle(handle, [](auto& b, auto h) { return b.FT_ClrRts(h); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_GetDeviceInfo(Handle handle, Dword* type, Dword* id, char* serial,
                                                 char* description, void* reserved)
{
    return onHandle(handle, [&](auto& b, auto h) { return b.FT_GetDeviceInfo(h, type, id, serial, description, reserved); });
}

QV7_EXPORT Status QV7_D2XX_CALL FT_SetEventNotification(Handle handle, Dword mask, void* param)
{
    Library& lib = library();
    const usb::FT_HANDLE h = handleOf(handle);
    const auto b = boards();
    if (!b) return usb::FT_INVALID_HANDLE;
    if (mask == 0 || !param) {
        const Status status = b->FT_SetEventNotification(h, 0, nullptr);
        stopNotification(lib, h);
        return status;
    }
    auto notification = std::make_unique<Notification>(param, [b, h] {
        std::uint32_t waiting = 0;
        b->FT_GetQueueStatus(h, &waiting);  // moves the chip's time on
    });
    const Status status = b->FT_SetEventNotification(h, mask, &notification->event());
    if (status != usb::FT_OK) return status;
    std::unique_ptr<Notification> replaced;
    {
        std::lock_guard lock(lib.mutex);
        replaced = std::move(lib.notifications[h]);
        lib.notifications[h] = std::move(notification);
    }
    return usb::FT_OK;
}

QV7_EXPORT Status QV7_D2XX_CALL QV7_GetPortName(Dword n, char* buffer, Dword size)
{
    const auto b = boards();
    const std::string name = b ? b->portName(n) : std::string();
    if (name.empty() || !buffer || size == 0) return usb::FT_DEVICE_NOT_FOUND;
    if (name.size() >= size) return usb::FT_INSUFFICIENT_RESOURCES;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return usb::FT_OK;
}

QV7_EXPORT int QV7_D2XX_CALL QV7_ProbePort(Dword n)
{
    const auto b = boards();
    return b ? b->probePort(n) : ENOENT;
}
