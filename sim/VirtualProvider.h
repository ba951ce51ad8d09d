// The `virtual` device provider: the FT_* calls of FTDI's library, answered
// by emulated FT232R chips with a virtual QV7 board behind each.
//
// Tests:
//     platform::SimulatedClock clock;
//     auto provider = std::make_shared<sim::VirtualProvider>(clock, "fw=4.1,no-pacing");
//     ... hand `provider` to board::qv7_com ...
//     provider->device(0).state().userName;        // what the board holds
//     provider->device(0).transcript();            // what it received
// The clock must outlive the provider. Device n's serial port is
// portName(n), a link in a private folder under the system's temporary
// folder, removed with the provider. On Windows there is no such port: the
// name opens nothing and probePort answers ENOENT (EBUSY while the USB side
// is open), see SerialPortFace.h.
//
// `serialPorts` false: no pseudo-terminals and no background thread at all;
// the board then moves only inside FT_* calls and the device's own calls
// (an EventObject is signalled from those). probePort answers ENOENT then.
//
// Thread safety: every call may come from any thread.
#pragma once

#include "Knobs.h"
#include "VirtualDevice.h"

#include "usb/FTDIdll.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class VirtualProvider final : public usb::FTDIdll {
public:
    // One board per `devices` knob; the others get usb-serial +1, +2, ...
    // Throws std::invalid_argument for bad knobs, std::runtime_error when the
    // serial ports cannot be made.
    VirtualProvider(platform::Clock& clock, const std::string& knobs = "", bool serialPorts = true);
    // The same on a clock the provider owns.
    VirtualProvider(std::unique_ptr<platform::Clock> clock, const std::string& knobs, bool serialPorts = true);
    ~VirtualProvider() override;

    std::size_t deviceCount() const { return devices_.size(); }
    VirtualDevice& device(std::size_t n) { return *devices_.at(n); }
    // Adds a board with its own knobs (its own usb-serial!); answers its
    // index. Call it before other threads use the provider.
    std::size_t addDevice(const std::string& knobs);

    // --- FT_* -------------------------------------------------------------
    usb::FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override;
    usb::FT_STATUS FT_GetDeviceInfoList(usb::FT_DEVICE_LIST_INFO_NODE* list, std::uint32_t* count) override;
    usb::FT_STATUS FT_OpenEx(const std::string& arg, std::uint32_t flags, usb::FT_HANDLE* handle) override;
    usb::FT_STATUS FT_Close(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_ResetDevice(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_SetBaudRate(usb::FT_HANDLE handle, std::uint32_t baud) override;
    usb::FT_STATUS FT_SetDataCharacteristics(usb::FT_HANDLE handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                             std::uint8_t parity) override;
    usb::FT_STATUS FT_SetFlowControl(usb::FT_HANDLE handle, std::uint16_t flow, std::uint8_t xon,
                                     std::uint8_t xoff) override;
    usb::FT_STATUS FT_Read(usb::FT_HANDLE handle, void* buffer, std::uint32_t toRead, std::uint32_t* read) override;
    usb::FT_STATUS FT_Write(usb::FT_HANDLE handle, const void* buffer, std::uint32_t toWrite,
                            std::uint32_t* written) override;
    usb::FT_STATUS FT_Purge(usb::FT_HANDLE handle, std::uint32_t mask) override;
    usb::FT_STATUS FT_GetQueueStatus(usb::FT_HANDLE handle, std::uint32_t* rxBytes) override;
    usb::FT_STATUS FT_GetStatus(usb::FT_HANDLE handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                                std::uint32_t* eventWord) override;
    usb::FT_STATUS FT_CyclePort(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_SetTimeouts(usb::FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) override;
    usb::FT_STATUS FT_SetLatencyTimer(usb::FT_HANDLE handle, std::uint8_t ms) override;
    usb::FT_STATUS FT_GetModemStatus(usb::FT_HANDLE handle, std::uint32_t* status) override;
    usb::FT_STATUS FT_SetDtr(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_ClrDtr(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_SetRts(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_ClrRts(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_GetDeviceInfo(usb::FT_HANDLE handle, std::uint32_t* type, std::uint32_t* id, char* serial,
                                    char* description, void* reserved) override;
    usb::FT_STATUS FT_SetEventNotification(usb::FT_HANDLE handle, std::uint32_t mask,
                                           platform::EventObject* event) override;

    // Device n's serial port link ("" when there is no device n).
    std::string portName(std::uint32_t n) const override;
    // 0, EBUSY while our USB side holds it, ENOENT without such a device or unplugged.
    int probePort(std::uint32_t n) const override;
    // The serial port link of entry `index` of the last enumeration.
    std::string devicePortName(std::uint32_t index) const override;

private:
    struct Open {
        VirtualDevice* device;
        std::uint64_t generation;
    };
    // The device and generation of a handle, or nullptr.
    VirtualDevice* lookup(usb::FT_HANDLE handle, std::uint64_t& generation) const;
    template <class F>
    usb::FT_STATUS onHandle(usb::FT_HANDLE handle, F&& call) const;

    std::unique_ptr<platform::Clock> ownedClock_;
    platform::Clock& clock_;
    BoardKnobs knobs_;
    bool serialPorts_;
    std::string portFolder_;
    std::vector<std::unique_ptr<VirtualDevice>> devices_;
    mutable std::mutex mutex_;  // handles, snapshot
    std::map<usb::FT_HANDLE, Open> handles_;
    usb::FT_HANDLE nextHandle_ = 0x1001;
    std::vector<VirtualDevice*> snapshot_;
};

}  // namespace sim
