// The provider used when none is named: of several providers in order, the
// first one whose enumeration finds a device.
//
// Each FT_CreateDeviceInfoList made while no handle is open asks the
// candidates in order and makes the first that reports a device the active
// one (with none, the first that answered at all). Every other call, the
// port namespace included, goes to the active candidate, so the handles,
// the device list and the COM-port probe all come from the same provider.
// Thread-safe as far as the candidates are; the choice is guarded.
#pragma once

#include "usb/FTDIdll.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace usb {

class FirstFindingProvider final : public FTDIdll {
public:
    struct Candidate {
        std::string name;
        std::shared_ptr<FTDIdll> provider;  // not null
    };
    // `candidates` in the order they are asked; at least one. `unavailable`:
    // one line for each provider that could not be used here (shown with an
    // empty device list).
    FirstFindingProvider(std::vector<Candidate> candidates, std::vector<std::string> unavailable);

    // The name of the candidate that answers now.
    std::string activeName() const;
    const std::vector<std::string>& unavailable() const { return unavailable_; }

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override;
    FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, std::uint32_t* count) override;
    FT_STATUS FT_OpenEx(const std::string& arg, std::uint32_t flags, FT_HANDLE* handle) override;
    FT_STATUS FT_Close(FT_HANDLE handle) override;
    FT_STATUS FT_ResetDevice(FT_HANDLE h) override { return active().FT_ResetDevice(h); }
    FT_STATUS FT_SetBaudRate(FT_HANDLE h, std::uint32_t baud) override { return active().FT_SetBaudRate(h, baud); }
    FT_STATUS FT_SetDataCharacteristics(FT_HANDLE h, std::uint8_t wordLength, std::uint8_t stopBits,
                                        std::uint8_t parity) override
    {
        return active().FT_SetDataCharacteristics(h, wordLength, stopBits, parity);
    }
    FT_STATUS FT_SetFlowControl(FT_HANDLE h, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override
    {
        return active().FT_SetFlowControl(h, flow, xon, xoff);
    }
    FT_STATUS FT_Read(FT_HANDLE h, void* buffer, std::uint32_t toRead, std::uint32_t* read) override
    {
        return active().FT_Read(h, buffer, toRead, read);
    }
    FT_STATUS FT_Write(FT_HANDLE h, const void* buffer, std::uint32_t toWrite, std::uint32_t* written) override
    {
        return active().FT_Write(h, buffer, toWrite, written);
    }
    FT_STATUS FT_Purge(FT_HANDLE h, std::uint32_t mask) override { return active().FT_Purge(h, mask); }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE h, std::uint32_t* rxBytes) override
    {
        return active().FT_GetQueueStatus(h, rxBytes);
    }
    FT_STATUS FT_GetStatus(FT_HANDLE h, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                           std::uint32_t* eventWord) override
    {
        return active().FT_GetStatus(h, rxBytes, txBytes, eventWord);
    }
    FT_STATUS FT_CyclePort(FT_HANDLE h) override { return active().FT_CyclePort(h); }
    FT_STATUS FT_SetTimeouts(FT_HANDLE h, std::uint32_t readMs, std::uint32_t writeMs) override
    {
        return active().FT_SetTimeouts(h, readMs, writeMs);
    }
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, std::uint8_t ms) override { return active().FT_SetLatencyTimer(h, ms); }
    FT_STATUS FT_GetModemStatus(FT_HANDLE h, std::uint32_t* status) override
    {
        return active().FT_GetModemStatus(h, status);
    }
    FT_STATUS FT_SetDtr(FT_HANDLE h) override { return active().FT_SetDtr(h); }
    FT_STATUS FT_ClrDtr(FT_HANDLE h) override { return active().FT_ClrDtr(h); }
    FT_STATUS FT_SetRts(FT_HANDLE h) override { return active().FT_SetRts(h); }
    FT_STATUS FT_ClrRts(FT_HANDLE h) override { return active().FT_ClrRts(h); }
    FT_STATUS FT_GetDeviceInfo(FT_HANDLE h, std::uint32_t* type, std::uint32_t* id, char* serial, char* description,
                               void* reserved) override
    {
        return active().FT_GetDeviceInfo(h, type, id, serial, description, reserved);
    }
    FT_STATUS FT_SetEventNotification(FT_HANDLE h, std::uint32_t mask, platform::EventObject* event) override
    {
        return active().FT_SetEventNotification(h, mask, event);
    }
    std::string portName(std::uint32_t n) const override { return active().portName(n); }
    int probePort(std::uint32_t n) const override { return active().probePort(n); }
    int openedPortNumber(std::uint32_t index) const override { return active().openedPortNumber(index); }
    std::string latencyTimerAdvice() const override { return active().latencyTimerAdvice(); }
    DeviceProblem deviceProblem() const override { return active().deviceProblem(); }
    std::string devicePortName(std::uint32_t index) const override { return active().devicePortName(index); }
    // The first candidate's that has one: with no device, none of them found
    // one.
    std::string noDeviceAdvice() const override;

private:
    FTDIdll& active() const { return *candidates_[active_.load()].provider; }

    std::vector<Candidate> candidates_;
    std::vector<std::string> unavailable_;
    std::atomic<std::size_t> active_{0};
    std::mutex mutex_;  // the choice against opens and closes
    int openHandles_ = 0;
};

}  // namespace usb
