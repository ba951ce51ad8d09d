// A provider that passes every FT_* call on to another one and counts the
// bytes that cross the line: written by FT_Write, read by FT_Read. The
// update benchmark puts it between qv7_com and the virtual board to work
// out each stage's floor.
// Thread: the counters are atomic; the calls are the inner provider's.
#pragma once

#include "usb/FTDIdll.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace bench {

// Only FT_Read and FT_Write do work of their own; the other overrides hand their arguments to the
// inner provider and its answer back unchanged, so the caller sees the same results as without the
// wrapper. The totals run from construction and have no reset: the bytes of one stage are the
// difference between a reading before it and one after it.
class CountingProvider final : public usb::FTDIdll {
public:
    // The inner provider must not be null, as the forwarding calls dereference it without a check.
    explicit CountingProvider(std::shared_ptr<usb::FTDIdll> inner) : inner_(std::move(inner)) {}

    // Each total is loaded on its own, so while another thread is transferring, the two getters
    // need not describe the same moment.
    std::uint64_t bytesWritten() const { return written_.load(); }
    std::uint64_t bytesRead() const { return read_.load(); }

    usb::FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override
    {
        return inner_->FT_CreateDeviceInfoList(count);
    }
    usb::FT_STATUS FT_GetDeviceInfoList(usb::FT_DEVICE_LIST_INFO_NODE* list, std::uint32_t* count) override
    {
        return inner_->FT_GetDeviceInfoList(list, count);
    }
    usb::FT_STATUS FT_OpenEx(const std::string& arg, std::uint32_t flags, usb::FT_HANDLE* handle) override
    {
        return inner_->FT_OpenEx(arg, flags, handle);
    }
    usb::FT_STATUS FT_Close(usb::FT_HANDLE h) override { return inner_->FT_Close(h); }
    usb::FT_STATUS FT_ResetDevice(usb::FT_HANDLE h) override { return inner_->FT_ResetDevice(h); }
    usb::FT_STATUS FT_SetBaudRate(usb::FT_HANDLE h, std::uint32_t baud) override
    {
        return inner_->FT_SetBaudRate(h, baud);
    }
    usb::FT_STATUS FT_SetDataCharacteristics(usb::FT_HANDLE h, std::uint8_t w, std::uint8_t s,
                                             std::uint8_t p) override
    {
        return inner_->FT_SetDataCharacteristics(h, w, s, p);
    }
    usb::FT_STATUS FT_SetFlowControl(usb::FT_HANDLE h, std::uint16_t flow, std::uint8_t xon,
                                     std::uint8_t xoff) override
    {
        return inner_->FT_SetFlowControl(h, flow, xon, xoff);
    }
    usb::FT_STATUS FT_Read(usb::FT_HANDLE h, void* buffer, std::uint32_t toRead, std::uint32_t* got) override
    {
        // The inner call has to come first, because it fills in the count that is added below.
        const usb::FT_STATUS s = inner_->FT_Read(h, buffer, toRead, got);
        // Counts what arrived, not what was asked for: a read of 64 bytes that returns 10 adds 10.
        // A failed call adds nothing, whatever it left in the count, and a null pointer is not
        // dereferenced.
        if (s == usb::FT_OK && got) read_ += *got;
        return s;
    }
    usb::FT_STATUS FT_Write(usb::FT_HANDLE h, const void* buffer, std::uint32_t toWrite,
                            std::uint32_t* written) override
    {
        const usb::FT_STATUS s = inner_->FT_Write(h, buffer, toWrite, written);
        // The same rule as for reads: if 100 bytes are offered and 60 accepted, the total grows by
        // 60, so a caller that sends the other 40 again does not have them counted twice.
        if (s == usb::FT_OK && written) written_ += *written;
        return s;
    }
    // A purge leaves both totals alone, so bytes already counted as written stay counted even if
    // they are dropped here.
    usb::FT_STATUS FT_Purge(usb::FT_HANDLE h, std::uint32_t mask) override { return inner_->FT_Purge(h, mask); }
    // Bytes reported as waiting are not counted until FT_Read fetches them, so polling does not
    // change the totals.
    usb::FT_STATUS FT_GetQueueStatus(usb::FT_HANDLE h, std::uint32_t* rx) override
    {
        return inner_->FT_GetQueueStatus(h, rx);
    }
    usb::FT_STATUS FT_GetStatus(usb::FT_HANDLE h, std::uint32_t* rx, std::uint32_t* tx, std::uint32_t* ev) override
    {
        return inner_->FT_GetStatus(h, rx, tx, ev);
    }
    usb::FT_STATUS FT_CyclePort(usb::FT_HANDLE h) override { return inner_->FT_CyclePort(h); }
    usb::FT_STATUS FT_SetTimeouts(usb::FT_HANDLE h, std::uint32_t readMs, std::uint32_t writeMs) override
    {
        return inner_->FT_SetTimeouts(h, readMs, writeMs);
    }
    usb::FT_STATUS FT_SetLatencyTimer(usb::FT_HANDLE h, std::uint8_t ms) override
    {
        return inner_->FT_SetLatencyTimer(h, ms);
    }
    usb::FT_STATUS FT_GetModemStatus(usb::FT_HANDLE h, std::uint32_t* status) override
    {
        return inner_->FT_GetModemStatus(h, status);
    }
    usb::FT_STATUS FT_SetDtr(usb::FT_HANDLE h) override { return inner_->FT_SetDtr(h); }
    usb::FT_STATUS FT_ClrDtr(usb::FT_HANDLE h) override { return inner_->FT_ClrDtr(h); }
    usb::FT_STATUS FT_SetRts(usb::FT_HANDLE h) override { return inner_->FT_SetRts(h); }
    usb::FT_STATUS FT_ClrRts(usb::FT_HANDLE h) override { return inner_->FT_ClrRts(h); }
    usb::FT_STATUS FT_GetDeviceInfo(usb::FT_HANDLE h, std::uint32_t* type, std::uint32_t* id, char* serial,
                                    char* description, void* reserved) override
    {
        return inner_->FT_GetDeviceInfo(h, type, id, serial, description, reserved);
    }
    usb::FT_STATUS FT_SetEventNotification(usb::FT_HANDLE h, std::uint32_t mask,
                                           platform::EventObject* event) override
    {
        return inner_->FT_SetEventNotification(h, mask, event);
    }
    std::string portName(std::uint32_t n) const override { return inner_->portName(n); }
    int probePort(std::uint32_t n) const override { return inner_->probePort(n); }
    std::string latencyTimerAdvice() const override { return inner_->latencyTimerAdvice(); }

private:
    // Shared ownership keeps the inner provider alive at least as long as this wrapper.
    std::shared_ptr<usb::FTDIdll> inner_;
    // The sums are 64 bits wide although each call reports 32, so a long run does not wrap at 4
    // GiB. The atomic += loses no bytes when calls on several threads add at once.
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> read_{0};
};

}  // namespace bench
