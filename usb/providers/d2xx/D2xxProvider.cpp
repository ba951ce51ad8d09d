/*
 * Serves the numeric-handle FT_* interface through function pointers looked up in a loaded
 * library. The constructor fills the pointer table or throws; afterwards a plain device call goes
 * through call(), which swaps the caller's number for the library's own handle and invokes the
 * matching pointer. The open_ map, guarded by mutex_, ties each number to its native handle and,
 * while notification is on, to the EventBridge the library signals. FT_OpenEx adds entries, and
 * FT_Close and the destructor take them out, ending notification before the native close. Port
 * names and probes go either to the library or to a system serial provider, a choice fixed at
 * construction.
 */
#include "usb/providers/d2xx/D2xxProvider.h"

#include "platform/SharedLibrary.h"
#include "usb/providers/SerialPortProvider.h"
#include "usb/providers/d2xx/D2xxAbi.h"
#include "usb/providers/d2xx/EventBridge.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

namespace usb {
namespace {

// The library's functions, looked up by their export names.
struct Functions {
    // The constructor fills these slots once and later calls read them without a lock. They point
    // into the loaded library, so they must not be used after library_ is gone.
    d2xx::FT_CreateDeviceInfoList createDeviceInfoList = nullptr;
    d2xx::FT_GetDeviceInfoList getDeviceInfoList = nullptr;
    d2xx::FT_OpenEx openEx = nullptr;
    d2xx::FT_Close close = nullptr;
    d2xx::FT_ResetDevice resetDevice = nullptr;
    d2xx::FT_CyclePort cyclePort = nullptr;  // may be absent
    d2xx::FT_SetBaudRate setBaudRate = nullptr;
    d2xx::FT_SetDataCharacteristics setDataCharacteristics = nullptr;
    d2xx::FT_SetFlowControl setFlowControl = nullptr;
    d2xx::FT_SetTimeouts setTimeouts = nullptr;
    d2xx::FT_SetLatencyTimer setLatencyTimer = nullptr;
    d2xx::FT_Read read = nullptr;
    d2xx::FT_Write write = nullptr;
    d2xx::FT_Purge purge = nullptr;
    d2xx::FT_GetQueueStatus getQueueStatus = nullptr;
    d2xx::FT_GetStatus getStatus = nullptr;
    d2xx::FT_GetModemStatus getModemStatus = nullptr;
    d2xx::FT_SetDtr setDtr = nullptr;
    d2xx::FT_ClrDtr clrDtr = nullptr;
    d2xx::FT_SetRts setRts = nullptr;
    d2xx::FT_ClrRts clrRts = nullptr;
    d2xx::FT_GetDeviceInfo getDeviceInfo = nullptr;
    d2xx::FT_SetEventNotification setEventNotification = nullptr;
    d2xx::QV7_GetPortName portName = nullptr;  // the stand-in's own ports
    d2xx::QV7_ProbePort probePort = nullptr;
};

class D2xxProvider final : public FTDIdll {
public:
    // Construction either yields a complete table or throws, so the methods call required slots
    // without testing them. Only the slots filled through `optional` need a null test before use.
    D2xxProvider(const std::string& library, platform::SharedLibrary::Search search) : library_(library, search)
    {
        if (!library_.loaded()) throw ProviderUnavailable("d2xx: " + oneLine(library_.error()));
        const auto required = [&](auto& slot, const char* name) {
            // The cast takes its type from the slot itself, so the pointer type always matches the
            // field. The export name is not checked against it: a name paired with the wrong field
            // would still compile.
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library_.symbol(name));
            if (!slot) throw ProviderUnavailable("d2xx: " + library + " has no " + name);
        };
        const auto optional = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library_.symbol(name));
        };
        required(fn_.createDeviceInfoList, "FT_CreateDeviceInfoList");
        required(fn_.getDeviceInfoList, "FT_GetDeviceInfoList");
        required(fn_.openEx, "FT_OpenEx");
        required(fn_.close, "FT_Close");
        required(fn_.resetDevice, "FT_ResetDevice");
        optional(fn_.cyclePort, "FT_CyclePort");
        required(fn_.setBaudRate, "FT_SetBaudRate");
        required(fn_.setDataCharacteristics, "FT_SetDataCharacteristics");
        required(fn_.setFlowControl, "FT_SetFlowControl");
        required(fn_.setTimeouts, "FT_SetTimeouts");
        required(fn_.setLatencyTimer, "FT_SetLatencyTimer");
        required(fn_.read, "FT_Read");
        required(fn_.write, "FT_Write");
        required(fn_.purge, "FT_Purge");
        required(fn_.getQueueStatus, "FT_GetQueueStatus");
        required(fn_.getStatus, "FT_GetStatus");
        required(fn_.getModemStatus, "FT_GetModemStatus");
        required(fn_.setDtr, "FT_SetDtr");
        required(fn_.clrDtr, "FT_ClrDtr");
        required(fn_.setRts, "FT_SetRts");
        required(fn_.clrRts, "FT_ClrRts");
        required(fn_.getDeviceInfo, "FT_GetDeviceInfo");
        required(fn_.setEventNotification, "FT_SetEventNotification");
        optional(fn_.portName, "QV7_GetPortName");
        optional(fn_.probePort, "QV7_ProbePort");
        // The two port functions are used as a pair or not at all. With only one of them, port n
        // could be named in one namespace and probed in another, so a lone export is dropped and
        // the system's ports serve both calls.
        if (!fn_.portName || !fn_.probePort) {
            fn_.portName = nullptr;
            fn_.probePort = nullptr;
            try {
                // If this throws, systemPorts_ stays null and construction still succeeds:
                // portName() then returns an empty string and probePort() returns ENOENT.
                systemPorts_ = createSerialPortProvider({});
            } catch (const std::exception&) {
                // No serial driver here: the namespace is empty.
            }
        }
    }

    ~D2xxProvider() override
    {
        // Handles still open are closed before the library goes.
        std::map<FT_HANDLE, Open> open;
        {
            std::lock_guard lock(mutex_);
            // Swapping the map out keeps the lock short: the library calls below run without the
            // mutex. The bridges now belong to the local map, which ends with this body, after the
            // closes and before library_ is destroyed.
            open.swap(open_);
        }
        for (auto& [h, o] : open) {
            // Mask 0 ends the notification while the bridge's event still exists. The status is
            // ignored, since the handle is closed next in any case.
            if (o.bridge) fn_.setEventNotification(o.native, 0, o.bridge->libraryEvent());
            fn_.close(o.native);
        }
    }

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override
    {
        if (!count) return FT_INVALID_PARAMETER;
        d2xx::Dword n = 0;
        const FT_STATUS status = fn_.createDeviceInfoList(&n);
        // On failure neither the caller's count nor listed_ changes, so the size remembered from
        // the last successful listing stays in force.
        if (status != FT_OK) return status;
        *count = n;
        // Remembered because FT_GetDeviceInfoList must size its buffer for this many records, even
        // when the caller asks for fewer.
        listed_.store(n);
        return FT_OK;
    }

    FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, std::uint32_t* count) override
    {
        if (!list || !count) return FT_INVALID_PARAMETER;
        // The library writes every node of the list its last
        // FT_CreateDeviceInfoList made, whatever the caller's room: its own
        // records (longer than ours on 64-bit) get room for all of them.
        std::vector<d2xx::DeviceListInfoNode> nodes(
            std::max<std::size_t>({listed_.load(), std::size_t{*count}, std::size_t{1}}));
        d2xx::Dword n = static_cast<d2xx::Dword>(nodes.size());
        const FT_STATUS status = fn_.getDeviceInfoList(nodes.data(), &n);
        if (status != FT_OK) return status;
        // Three limits apply: what the library reported, the caller's room and our own buffer.
        // With 3 devices listed and *count = 1, the buffer holds 3 nodes, n comes back as 3, and
        // one record is copied and reported. With *count = 0 the buffer still has one node, but
        // nothing is copied.
        const std::uint32_t copied = std::min<std::uint32_t>({n, *count, static_cast<std::uint32_t>(nodes.size())});
        for (std::uint32_t i = 0; i < copied; ++i) {
            const d2xx::DeviceListInfoNode& from = nodes[i];
            FT_DEVICE_LIST_INFO_NODE& to = list[i];
            // Copied field by field because the two record layouts differ; a memcpy of the whole
            // node would misplace fields wherever the sizes are not equal.
            to.Flags = from.Flags;
            to.Type = from.Type;
            to.ID = from.ID;
            to.LocId = from.LocId;
            std::memcpy(to.SerialNumber, from.SerialNumber, sizeof to.SerialNumber);
            std::memcpy(to.Description, from.Description, sizeof to.Description);
            // The caller must not see the library's own handle. A device opened through this
            // provider gets its table number, and one that is not in the table gets 0.
            to.ftHandle = handleOf(from.ftHandle);
        }
        *count = copied;
        return FT_OK;
    }

    FT_STATUS FT_OpenEx(const std::string& arg, std::uint32_t flags, FT_HANDLE* handle) override
    {
        if (!handle) return FT_INVALID_PARAMETER;
        std::string text = arg;  // the library reads a zero-terminated 8-bit text
        d2xx::Handle native = nullptr;
        const FT_STATUS status = fn_.openEx(text.data(), flags, &native);
        if (status != FT_OK) return status;
        // A null native handle cannot be stored, because call() takes null from nativeOf() to mean
        // an unknown handle.
        if (!native) return FT_OTHER_ERROR;
        std::lock_guard lock(mutex_);
        *handle = nextHandle_++;
        // Zero is skipped when the counter wraps, since handleOf() returns 0 for "not open here".
        if (nextHandle_ == 0) nextHandle_ = 1;
        open_[*handle] = Open{native, nullptr};
        return FT_OK;
    }

    FT_STATUS FT_Close(FT_HANDLE handle) override
    {
        // Declared outside the locked block so that the bridge outlives both library calls below;
        // its destructor, which joins a thread, then also runs without the mutex.
        Open o;
        {
            std::lock_guard lock(mutex_);
            auto it = open_.find(handle);
            if (it == open_.end()) return FT_INVALID_HANDLE;
            o = std::move(it->second);
            // The entry goes before the native close, so a second FT_Close of the same number gets
            // FT_INVALID_HANDLE. It stays gone even if the library reports that closing failed.
            open_.erase(it);
        }
        if (o.bridge) fn_.setEventNotification(o.native, 0, o.bridge->libraryEvent());
        return fn_.close(o.native);  // the bridge goes after the library let go of its event
    }

    FT_STATUS FT_ResetDevice(FT_HANDLE h) override { return call(h, fn_.resetDevice); }
    // The slot is tested before the handle, so without this export even an unknown handle gets
    // FT_NOT_SUPPORTED.
    FT_STATUS FT_CyclePort(FT_HANDLE h) override { return fn_.cyclePort ? call(h, fn_.cyclePort) : FT_NOT_SUPPORTED; }
    FT_STATUS FT_SetBaudRate(FT_HANDLE h, std::uint32_t baud) override { return call(h, fn_.setBaudRate, baud); }
    FT_STATUS FT_SetDataCharacteristics(FT_HANDLE h, std::uint8_t wordLength, std::uint8_t stopBits,
                                        std::uint8_t parity) override
    {
        return call(h, fn_.setDataCharacteristics, wordLength, stopBits, parity);
    }
    FT_STATUS FT_SetFlowControl(FT_HANDLE h, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override
    {
        return call(h, fn_.setFlowControl, flow, xon, xoff);
    }
    FT_STATUS FT_SetTimeouts(FT_HANDLE h, std::uint32_t readMs, std::uint32_t writeMs) override
    {
        return call(h, fn_.setTimeouts, readMs, writeMs);
    }
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, std::uint8_t ms) override { return call(h, fn_.setLatencyTimer, ms); }
    FT_STATUS FT_Read(FT_HANDLE h, void* buffer, std::uint32_t toRead, std::uint32_t* read) override
    {
        // Pointers are checked before the handle is looked up: a null pointer together with an
        // unknown handle gives FT_INVALID_PARAMETER.
        if (!buffer || !read) return FT_INVALID_PARAMETER;
        return call(h, fn_.read, buffer, toRead, read);
    }
    FT_STATUS FT_Write(FT_HANDLE h, const void* buffer, std::uint32_t toWrite, std::uint32_t* written) override
    {
        if (!buffer || !written) return FT_INVALID_PARAMETER;
        // The library's prototype is not const; it only reads the buffer.
        return call(h, fn_.write, const_cast<void*>(buffer), toWrite, written);
    }
    FT_STATUS FT_Purge(FT_HANDLE h, std::uint32_t mask) override { return call(h, fn_.purge, mask); }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE h, std::uint32_t* rxBytes) override
    {
        if (!rxBytes) return FT_INVALID_PARAMETER;
        return call(h, fn_.getQueueStatus, rxBytes);
    }
    FT_STATUS FT_GetStatus(FT_HANDLE h, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                           std::uint32_t* eventWord) override
    {
        if (!rxBytes || !txBytes || !eventWord) return FT_INVALID_PARAMETER;
        return call(h, fn_.getStatus, rxBytes, txBytes, eventWord);
    }
    FT_STATUS FT_GetModemStatus(FT_HANDLE h, std::uint32_t* status) override
    {
        if (!status) return FT_INVALID_PARAMETER;
        return call(h, fn_.getModemStatus, status);
    }
    FT_STATUS FT_SetDtr(FT_HANDLE h) override { return call(h, fn_.setDtr); }
    FT_STATUS FT_ClrDtr(FT_HANDLE h) override { return call(h, fn_.clrDtr); }
    FT_STATUS FT_SetRts(FT_HANDLE h) override { return call(h, fn_.setRts); }
    FT_STATUS FT_ClrRts(FT_HANDLE h) override { return call(h, fn_.clrRts); }
    FT_STATUS FT_GetDeviceInfo(FT_HANDLE h, std::uint32_t* type, std::uint32_t* id, char* serial, char* description,
                               void* reserved) override
    {
        // `reserved` may be null and is passed on as it is. No buffer lengths go to the library,
        // so the caller must provide enough room for both texts.
        if (!type || !id || !serial || !description) return FT_INVALID_PARAMETER;
        return call(h, fn_.getDeviceInfo, type, id, serial, description, reserved);
    }

    // Replaces or stops the notification of one handle. The old bridge is taken out of the table,
    // the library is switched over without the lock, and then either the new bridge is stored or
    // keepBridge() puts the old one back. A null event or a zero mask means stop; if nothing was
    // set, that is FT_OK without a library call.
    FT_STATUS FT_SetEventNotification(FT_HANDLE h, std::uint32_t mask, platform::EventObject* event) override
    {
        std::unique_lock lock(mutex_);
        auto it = open_.find(h);
        if (it == open_.end()) return FT_INVALID_HANDLE;
        d2xx::Handle native = it->second.native;
        // From here the table entry has no bridge, and `old` keeps the previous event alive while
        // the library may still signal it.
        std::unique_ptr<d2xx_provider::EventBridge> old = std::move(it->second.bridge);
        lock.unlock();

        std::unique_ptr<d2xx_provider::EventBridge> bridge;
        FT_STATUS status = FT_OK;
        if (event && mask != 0) {
            try {
                bridge = std::make_unique<d2xx_provider::EventBridge>(*event);
            } catch (const std::exception&) {
                return keepBridge(h, std::move(old), FT_INSUFFICIENT_RESOURCES);
            }
            // The new event is registered while the old one still exists, so at no point does the
            // library hold an event that has been destroyed.
            status = fn_.setEventNotification(native, mask, bridge->libraryEvent());
            if (status != FT_OK) return keepBridge(h, std::move(old), status);
        } else if (old) {
            // Stop: the library lets go of the event it has before that goes.
            status = fn_.setEventNotification(native, 0, old->libraryEvent());
            if (status != FT_OK) return keepBridge(h, std::move(old), status);
        }
        lock.lock();
        // Looked up again because the map may have changed while the lock was released. If the
        // handle was closed meanwhile, the new bridge is not stored and ends with this call.
        it = open_.find(h);
        if (it != open_.end()) it->second.bridge = std::move(bridge);
        // Released before the return because ending `old` joins its thread, which should not
        // happen while other calls wait for the mutex.
        lock.unlock();
        return status;  // `old` (the replaced event) ends here
    }

    std::string portName(std::uint32_t n) const override
    {
        if (fn_.portName) {
            char name[512] = {};
            // The library is told 511 bytes of the 512, so the zeroed last byte still ends a name
            // that fills the space offered. A failed lookup gives an empty string.
            if (fn_.portName(n, name, sizeof name - 1) != FT_OK) return {};
            return std::string(name, strnlen(name, sizeof name));
        }
        return systemPorts_ ? systemPorts_->portName(n) : std::string();
    }

    int probePort(std::uint32_t n) const override
    {
        if (fn_.probePort) return fn_.probePort(n);
        return systemPorts_ ? systemPorts_->probePort(n) : ENOENT;
    }

private:
    struct Open {
        d2xx::Handle native = nullptr;
        std::unique_ptr<d2xx_provider::EventBridge> bridge;
    };

    // Keeps the exception's reason on one line. Each line-break character becomes its own space,
    // so "a\r\nb" turns into "a", two spaces, "b".
    static std::string oneLine(std::string text)
    {
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        return text;
    }

    d2xx::Handle nativeOf(FT_HANDLE handle) const
    {
        std::lock_guard lock(mutex_);
        auto it = open_.find(handle);
        return it == open_.end() ? nullptr : it->second.native;
    }

    // The reverse of nativeOf(): a linear search, as the map is ordered by our numbers and not by
    // native handles.
    FT_HANDLE handleOf(d2xx::Handle native) const
    {
        if (!native) return 0;
        std::lock_guard lock(mutex_);
        for (const auto& [h, o] : open_)
            if (o.native == native) return h;
        return 0;
    }

    // Holds the mutex only for the lookup, so a read that blocks in the library does not hold up
    // calls on other handles. Arguments are passed by value, and the library's status is returned
    // unchanged.
    template <class Fn, class... Args>
    FT_STATUS call(FT_HANDLE handle, Fn fn, Args... args) const
    {
        const d2xx::Handle native = nativeOf(handle);
        if (!native) return FT_INVALID_HANDLE;
        return fn(native, args...);
    }

    // A failed change keeps the event that was in place.
    FT_STATUS keepBridge(FT_HANDLE h, std::unique_ptr<d2xx_provider::EventBridge> old, FT_STATUS status)
    {
        std::lock_guard lock(mutex_);
        auto it = open_.find(h);
        // The old bridge returns only if the handle is still open and no other call has stored a
        // bridge in the meantime; otherwise it is destroyed.
        if (it != open_.end() && !it->second.bridge) it->second.bridge = std::move(old);
        return status;
    }

    // Declared first so that it is destroyed last, after the other members, including the pointers
    // into it.
    platform::SharedLibrary library_;
    Functions fn_;
    std::shared_ptr<FTDIdll> systemPorts_;
    std::atomic<std::uint32_t> listed_{0};  // count of the library's last device list
    // Guards open_ and nextHandle_. It is mutable because the const lookups lock it too.
    mutable std::mutex mutex_;
    std::map<FT_HANDLE, Open> open_;
    FT_HANDLE nextHandle_ = 1;
};

}  // namespace

// Every build that is not for Windows gets the .so name.
std::string defaultD2xxLibrary()
{
#if defined(_WIN32)
    return "FTD2XX.DLL";
#else
    return "libftd2xx.so";
#endif
}

std::shared_ptr<FTDIdll> createD2xxProvider(const std::string& library)
{
    // Only an empty argument selects the SystemOnly search. Passing the default file name
    // explicitly, such as "libftd2xx.so", goes through the Usual search instead.
    if (library.empty())
        return std::make_shared<D2xxProvider>(defaultD2xxLibrary(), platform::SharedLibrary::Search::SystemOnly);
    return std::make_shared<D2xxProvider>(library, platform::SharedLibrary::Search::Usual);
}

}  // namespace usb
