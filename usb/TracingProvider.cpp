/*
 * Sits between a caller and another provider: a traced method first lets the inner provider do the
 * work, then hands the outcome to record(), and returns the inner status unchanged. record()
 * stamps the outcome, has formatTraceRecord turn it into one line and flushes that line to the
 * file. Because recording follows the call, a stamp marks when a call ended, and a call that never
 * returns leaves no line.
 */
#include "usb/TracingProvider.h"

#include "platform/Files.h"

#include <stdexcept>

namespace usb {

// The clock is kept by reference and read for every record, so it must outlive this object; the
// inner provider is shared.
TracingProvider::TracingProvider(std::shared_ptr<FTDIdll> inner, const std::string& path,
                                 const platform::Clock& clock)
    : inner_(std::move(inner)), clock_(clock), start_(clock.nowMicros())
{
    // Checked before the file is opened, so a null provider does not wipe an existing trace.
    if (!inner_) throw std::invalid_argument("TracingProvider: no provider to trace");
    out_.open(platform::pathFromUtf8(path), std::ios::binary | std::ios::trunc);
    if (!out_) throw std::runtime_error("Cannot create the trace file \"" + path + "\"");
    // readWireTrace rejects a trace whose first line is not this header.
    out_ << kWireTraceHeader << '\n' << std::flush;
}

void TracingProvider::record(const std::string& event, const std::string& argument, FT_STATUS status,
                             const void* bytes, std::size_t size)
{
    WireTraceRecord r;
    // Microseconds to milliseconds: 12345 becomes 12.345, which keeps the three decimals the line
    // shows.
    r.ms = static_cast<double>((clock_.nowMicros() - start_).count()) / 1000.0;
    r.event = event;
    r.argument = argument;
    if (bytes) r.bytes.assign(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size);
    r.status = status;
    // Held over formatting and writing, so lines from two threads cannot mix.
    std::lock_guard lock(mutex_);
    out_ << formatTraceRecord(r) << '\n' << std::flush;
}

FT_STATUS TracingProvider::FT_CreateDeviceInfoList(std::uint32_t* count)
{
    const FT_STATUS s = inner_->FT_CreateDeviceInfoList(count);
    // The count is read only after success; a failed call is recorded with its status and no
    // number.
    record("enumerate", s == FT_OK && count ? std::to_string(*count) : std::string(), s);
    return s;
}

FT_STATUS TracingProvider::FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, std::uint32_t* count)
{
    const FT_STATUS s = inner_->FT_GetDeviceInfoList(list, count);
    if (s != FT_OK || !list || !count) {
        record("device-list", "", s);
        return s;
    }
    // One record per entry, each with status 0 since the call worked; with no devices attached
    // nothing is written.
    for (std::uint32_t i = 0; i < *count; ++i)
        record("device", formatDeviceArgument({i, fieldText(list[i].SerialNumber, sizeof list[i].SerialNumber),
                                                fieldText(list[i].Description, sizeof list[i].Description)}),
               FT_OK);
    return s;
}

FT_STATUS TracingProvider::FT_OpenEx(const std::string& arg, std::uint32_t flags, FT_HANDLE* handle)
{
    const FT_STATUS s = inner_->FT_OpenEx(arg, flags, handle);
    record(flags == FT_OPEN_BY_DESCRIPTION ? "open-description" : "open", arg, s);
    return s;
}

FT_STATUS TracingProvider::FT_Close(FT_HANDLE handle)
{
    const FT_STATUS s = inner_->FT_Close(handle);
    record("close", "", s);
    return s;
}

FT_STATUS TracingProvider::FT_ResetDevice(FT_HANDLE handle)
{
    const FT_STATUS s = inner_->FT_ResetDevice(handle);
    record("reset", "", s);
    return s;
}

FT_STATUS TracingProvider::FT_SetBaudRate(FT_HANDLE handle, std::uint32_t baud)
{
    const FT_STATUS s = inner_->FT_SetBaudRate(handle, baud);
    record("baud", std::to_string(baud), s);
    return s;
}

FT_STATUS TracingProvider::FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t toRead, std::uint32_t* read)
{
    const FT_STATUS s = inner_->FT_Read(handle, buffer, toRead, read);
    const std::uint32_t got = read ? *read : 0;
    // A read that worked but brought nothing is skipped, so polling does not fill the trace. A
    // failed read is kept even without bytes, as < "" -> 4 for status 4.
    if (got > 0 || s != FT_OK) record("<", "", s, buffer, got);
    return s;
}

FT_STATUS TracingProvider::FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t toWrite,
                                    std::uint32_t* written)
{
    const FT_STATUS s = inner_->FT_Write(handle, buffer, toWrite, written);
    record(">", "", s, buffer, written ? *written : 0);  // what the provider took
    return s;
}

FT_STATUS TracingProvider::FT_Purge(FT_HANDLE handle, std::uint32_t mask)
{
    const FT_STATUS s = inner_->FT_Purge(handle, mask);
    record("purge", std::to_string(mask), s);
    return s;
}

FT_STATUS TracingProvider::FT_CyclePort(FT_HANDLE handle)
{
    const FT_STATUS s = inner_->FT_CyclePort(handle);
    record("cycle", "", s);
    return s;
}

FT_STATUS TracingProvider::FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms)
{
    const FT_STATUS s = inner_->FT_SetLatencyTimer(handle, ms);
    record("latency", std::to_string(ms), s);
    return s;
}

}  // namespace usb
