/*
 * Answers FTDI calls from a list of trace records, using next_ as a cursor to the record that is
 * due. Calls that match one record go through expect(), which checks it, moves the cursor on and
 * hands it back for its status or bytes. Device listing and reading move the cursor themselves,
 * since one listing can use several records and one read record can serve several calls. Once
 * mismatch_ holds text, expect() hands out no more records and the cursor stands still.
 */
#include "tests/support/ReplayFtdi.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace testsupport {

using namespace usb;

ReplayFtdi::ReplayFtdi(std::vector<WireTraceRecord> records, std::string portName)
    : records_(std::move(records)), portName_(std::move(portName))
{
}

// The pointer returned points into records_, which does not change after construction, so it stays
// valid after the cursor has moved on.
const WireTraceRecord* ReplayFtdi::expect(const std::string& event, const char* argument, const std::string& call)
{
    // Keeps the first difference: later failures would only follow from it and must not overwrite
    // its text.
    if (!mismatch_.empty()) return nullptr;
    if (next_ >= records_.size()) {
        mismatch_ = call + " after the end of the trace";
        return nullptr;
    }
    const WireTraceRecord& r = records_[next_];
    if (r.event != event || (argument && r.argument != argument)) {
        // Records are numbered from 1 in the text, so next_ = 0 reads as record 1. The cursor
        // stays put, and remaining() still counts this record.
        mismatch_ = call + " where the trace has record " + std::to_string(next_ + 1) + ": " + formatTraceRecord(r);
        return nullptr;
    }
    ++next_;
    return &r;
}

std::uint32_t ReplayFtdi::readable() const
{
    if (!mismatch_.empty() || next_ >= records_.size() || records_[next_].event != "<") return 0;
    // A record of 6 bytes with 4 already read leaves 2. The offset goes back to 0 when a record is
    // used up, so the difference cannot go below zero.
    return static_cast<std::uint32_t>(records_[next_].bytes.size() - readOffset_);
}

FT_STATUS ReplayFtdi::FT_CreateDeviceInfoList(std::uint32_t* count)
{
    const WireTraceRecord* r = expect("enumerate", nullptr, "FT_CreateDeviceInfoList");
    if (!r) return FT_IO_ERROR;
    // The argument is read as a number only after a successful enumeration; a failed one gives a
    // count of 0.
    if (count) *count = r->status == FT_OK ? static_cast<std::uint32_t>(std::stoul(r->argument)) : 0;
    return r->status;
}

FT_STATUS ReplayFtdi::FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, std::uint32_t* count)
{
    if (!list || !count) return FT_INVALID_PARAMETER;
    std::uint32_t filled = 0;
    // On entry *count is the room in list. With room for 1 and two device records, one is played
    // and the other stays due.
    while (filled < *count && mismatch_.empty() && next_ < records_.size() && records_[next_].event == "device") {
        TraceDevice d;
        if (!parseDeviceArgument(records_[next_].argument, d)) {
            mismatch_ = "record " + std::to_string(next_ + 1) + " is no device entry";
            return FT_IO_ERROR;
        }
        FT_DEVICE_LIST_INFO_NODE& node = list[filled];
        // Zeroing first pads short names; a serial as long as its field fills it with no
        // terminating zero, so readers must limit the length.
        std::memset(&node, 0, sizeof node);
        std::memcpy(node.SerialNumber, d.serial.data(), std::min(d.serial.size(), sizeof node.SerialNumber));
        std::memcpy(node.Description, d.description.data(),
                    std::min(d.description.size(), sizeof node.Description));
        // The ID is the same for each entry and not taken from the trace; fields not set here stay
        // zero.
        node.ID = 0x04036001;
        ++filled;
        ++next_;
    }
    if (filled == 0 && next_ < records_.size() && records_[next_].event == "device-list")
        return expect("device-list", nullptr, "FT_GetDeviceInfoList")->status;
    *count = filled;
    return mismatch_.empty() ? FT_OK : FT_IO_ERROR;
}

FT_STATUS ReplayFtdi::FT_OpenEx(const std::string& arg, std::uint32_t flags, FT_HANDLE* handle)
{
    const WireTraceRecord* r = expect(flags == FT_OPEN_BY_DESCRIPTION ? "open-description" : "open", arg.c_str(),
                                      "FT_OpenEx(\"" + arg + "\")");
    if (!r) return FT_IO_ERROR;
    if (r->status == FT_OK) {
        // The first handle is 101, and a second one opened meanwhile is 102. The other calls
        // ignore the handle they are given, so the replay does not notice a wrong one.
        if (handle) *handle = static_cast<FT_HANDLE>(++openHandles_ + 100);
    }
    return r->status;
}

FT_STATUS ReplayFtdi::FT_Close(FT_HANDLE)
{
    const WireTraceRecord* r = expect("close", nullptr, "FT_Close");
    if (!r) return FT_IO_ERROR;
    // The count must not go negative, because probePort takes a value above 0 to mean that the
    // port is held.
    if (r->status == FT_OK && openHandles_ > 0) --openHandles_;
    return r->status;
}

FT_STATUS ReplayFtdi::FT_ResetDevice(FT_HANDLE)
{
    const WireTraceRecord* r = expect("reset", nullptr, "FT_ResetDevice");
    return r ? r->status : FT_IO_ERROR;
}

FT_STATUS ReplayFtdi::FT_SetBaudRate(FT_HANDLE, std::uint32_t baud)
{
    // Arguments are compared as decimal text, so 57600 matches only "57600". The temporary string
    // lives until expect() has returned.
    const WireTraceRecord* r = expect("baud", std::to_string(baud).c_str(), "FT_SetBaudRate(" + std::to_string(baud) + ")");
    return r ? r->status : FT_IO_ERROR;
}

FT_STATUS ReplayFtdi::FT_SetLatencyTimer(FT_HANDLE, std::uint8_t ms)
{
    // The 8-bit value is promoted to int here, so 16 becomes "16" and not a character.
    const WireTraceRecord* r = expect("latency", std::to_string(ms).c_str(), "FT_SetLatencyTimer");
    return r ? r->status : FT_IO_ERROR;
}

FT_STATUS ReplayFtdi::FT_Purge(FT_HANDLE, std::uint32_t mask)
{
    const WireTraceRecord* r = expect("purge", std::to_string(mask).c_str(), "FT_Purge(" + std::to_string(mask) + ")");
    return r ? r->status : FT_IO_ERROR;
}

FT_STATUS ReplayFtdi::FT_CyclePort(FT_HANDLE)
{
    const WireTraceRecord* r = expect("cycle", nullptr, "FT_CyclePort");
    return r ? r->status : FT_IO_ERROR;
}

FT_STATUS ReplayFtdi::FT_Write(FT_HANDLE, const void* buffer, std::uint32_t toWrite, std::uint32_t* written)
{
    if (!written || (toWrite > 0 && !buffer)) return FT_INVALID_PARAMETER;
    *written = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const std::string what = "FT_Write(" + quoteTraceBytes(bytes, toWrite) + ")";
    // The bytes are compared below rather than here, because the trace may have recorded a short
    // write.
    const WireTraceRecord* r = expect(">", nullptr, what);
    if (!r) return FT_IO_ERROR;
    // If the caller offers 5 bytes and the record has 3, the first 3 must match and *written
    // becomes 3. The size test comes first so that the comparison never runs past the caller's
    // buffer. A record that differs here has already been passed by the cursor.
    if (r->bytes.size() > toWrite || !std::equal(r->bytes.begin(), r->bytes.end(), bytes)) {
        mismatch_ = what + " where the trace wrote " + quoteTraceBytes(r->bytes.data(), r->bytes.size());
        return FT_IO_ERROR;
    }
    *written = static_cast<std::uint32_t>(r->bytes.size());
    return r->status;
}

FT_STATUS ReplayFtdi::FT_Read(FT_HANDLE, void* buffer, std::uint32_t toRead, std::uint32_t* read)
{
    if (!read || (toRead > 0 && !buffer)) return FT_INVALID_PARAMETER;
    *read = 0;
    // Serves one record at most: a request for 16 bytes gets 6 from a 6-byte record, even if
    // another read record follows.
    const std::uint32_t n = std::min(readable(), toRead);
    // With nothing due to be read, the call succeeds with 0 bytes and notes no mismatch, so
    // polling too early does not end the replay.
    if (n == 0) return mismatch_.empty() ? FT_OK : FT_IO_ERROR;
    const WireTraceRecord& r = records_[next_];
    std::memcpy(buffer, r.bytes.data() + readOffset_, n);
    *read = n;
    readOffset_ += n;
    // The record counts as played only once its last byte is taken; until then a call that expects
    // another event is a mismatch.
    if (readOffset_ == r.bytes.size()) {
        readOffset_ = 0;
        ++next_;
    }
    return FT_OK;
}

// Only looks at the record due and never moves the cursor, so it can be polled any number of
// times.
FT_STATUS ReplayFtdi::FT_GetQueueStatus(FT_HANDLE, std::uint32_t* rxBytes)
{
    if (!rxBytes) return FT_INVALID_PARAMETER;
    *rxBytes = readable();
    return mismatch_.empty() ? FT_OK : FT_IO_ERROR;
}

FT_STATUS ReplayFtdi::FT_GetStatus(FT_HANDLE, std::uint32_t* rxBytes, std::uint32_t* txBytes, std::uint32_t* eventWord)
{
    if (!rxBytes || !txBytes || !eventWord) return FT_INVALID_PARAMETER;
    *rxBytes = readable();
    *txBytes = 0;
    *eventWord = 0;
    return mismatch_.empty() ? FT_OK : FT_IO_ERROR;
}

int ReplayFtdi::probePort(std::uint32_t n) const
{
    if (n != 0) return ENOENT;
    // Relies on the count kept by FT_OpenEx and FT_Close: after two opens and one close the port
    // is still busy.
    return openHandles_ > 0 ? EBUSY : 0;
}

}  // namespace testsupport
