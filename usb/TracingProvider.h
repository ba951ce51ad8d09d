// A provider that passes every call on to another one and writes the wire
// trace of them (WireTrace.h) to a file: --trace FILE.
//
// Time stamps come from `clock` (milliseconds since the provider was made).
// Each record is written and flushed as it happens, so a trace of a run
// that crashes or is killed holds everything up to that point.
// Thread-safe as far as the inner provider is; records are written under a
// mutex of their own.
#pragma once

#include "platform/Clock.h"
#include "usb/FTDIdll.h"
#include "usb/WireTrace.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace usb {

class TracingProvider final : public FTDIdll {
public:
    // Opens `path` for writing (replacing it) and writes the header. Throws
    // std::runtime_error naming the file when it cannot be created.
    TracingProvider(std::shared_ptr<FTDIdll> inner, const std::string& path, const platform::Clock& clock);

    FTDIdll& inner() const { return *inner_; }

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override;
    FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, std::uint32_t* count) override;
    FT_STATUS FT_OpenEx(const std::string& arg, std::uint32_t flags, FT_HANDLE* handle) override;
    FT_STATUS FT_Close(FT_HANDLE handle) override;
    FT_STATUS FT_ResetDevice(FT_HANDLE handle) override;
    FT_STATUS FT_SetBaudRate(FT_HANDLE handle, std::uint32_t baud) override;
    FT_STATUS FT_SetDataCharacteristics(FT_HANDLE h, std::uint8_t wordLength, std::uint8_t stopBits,
                                        std::uint8_t parity) override
    {
        return inner_->FT_SetDataCharacteristics(h, wordLength, stopBits, parity);
    }
    FT_STATUS FT_SetFlowControl(FT_HANDLE h, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override
    {
        return inner_->FT_SetFlowControl(h, flow, xon, xoff);
    }
    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t toRead, std::uint32_t* read) override;
    FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t toWrite, std::uint32_t* written) override;
    FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) override;
    FT_STATUS FT_GetQueueStatus(FT_HANDLE h, std::uint32_t* rxBytes) override
    {
        return inner_->FT_GetQueueStatus(h, rxBytes);
    }
    FT_STATUS FT_GetStatus(FT_HANDLE h, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                           std::uint32_t* eventWord) override
    {
        return inner_->FT_GetStatus(h, rxBytes, txBytes, eventWord);
    }
    FT_STATUS FT_CyclePort(FT_HANDLE handle) override;
    FT_STATUS FT_SetTimeouts(FT_HANDLE h, std::uint32_t readMs, std::uint32_t writeMs) override
    {
        return inner_->FT_SetTimeouts(h, readMs, writeMs);
    }
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) override;
    FT_STATUS FT_GetModemStatus(FT_HANDLE h, std::uint32_t* status) override
    {
        return inner_->FT_GetModemStatus(h, status);
    }
    FT_STATUS FT_SetDtr(FT_HANDLE h) override { return inner_->FT_SetDtr(h); }
    FT_STATUS FT_ClrDtr(FT_HANDLE h) override { return inner_->FT_ClrDtr(h); }
    FT_STATUS FT_SetRts(FT_HANDLE h) override { return inner_->FT_SetRts(h); }
    FT_STATUS FT_ClrRts(FT_HANDLE h) override { return inner_->FT_ClrRts(h); }
    FT_STATUS FT_GetDeviceInfo(FT_HANDLE h, std::uint32_t* type, std::uint32_t* id, char* serial, char* description,
                               void* reserved) override
    {
        return inner_->FT_GetDeviceInfo(h, type, id, serial, description, reserved);
    }
    FT_STATUS FT_SetEventNotification(FT_HANDLE h, std::uint32_t mask, platform::EventObject* event) override
    {
        return inner_->FT_SetEventNotification(h, mask, event);
    }
    std::string portName(std::uint32_t n) const override { return inner_->portName(n); }
    int probePort(std::uint32_t n) const override { return inner_->probePort(n); }
    int openedPortNumber(std::uint32_t index) const override { return inner_->openedPortNumber(index); }
    std::string latencyTimerAdvice() const override { return inner_->latencyTimerAdvice(); }
    DeviceProblem deviceProblem() const override { return inner_->deviceProblem(); }
    std::string devicePortName(std::uint32_t index) const override { return inner_->devicePortName(index); }

private:
    void record(const std::string& event, const std::string& argument, FT_STATUS status, const void* bytes = nullptr,
                std::size_t size = 0);

    std::shared_ptr<FTDIdll> inner_;
    const platform::Clock& clock_;
    platform::Micros start_;
    std::mutex mutex_;
    std::ofstream out_;
};

}  // namespace usb
