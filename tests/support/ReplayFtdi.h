// A provider that plays the cable's side of a recorded wire trace
// (usb/WireTrace.h) back to the device layer, for tests: every call that the
// trace records must come in the trace's order with the same arguments (a
// write with the same bytes); reads get the bytes the trace read, as soon
// as every record before them has been played. The first call that differs
// ends the replay: it and every later call answer FT_IO_ERROR, and
// mismatch() says what differed.
//
// Port n = 0 is `portName`; probePort answers EBUSY for it while a handle is
// open and 0 otherwise (ENOENT for every other port), as a cable does whose
// serial port the open device holds.
// Thread: one thread at a time (the tests do not start the event thread).
#pragma once

#include "usb/FTDIdll.h"
#include "usb/WireTrace.h"

#include <string>
#include <vector>

namespace testsupport {

class ReplayFtdi final : public usb::FTDIdll {
public:
    ReplayFtdi(std::vector<usb::WireTraceRecord> records, std::string portName);

    // What the first differing call was ("" = none so far).
    const std::string& mismatch() const { return mismatch_; }
    // Records not played yet.
    std::size_t remaining() const { return records_.size() - next_; }

    usb::FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override;
    usb::FT_STATUS FT_GetDeviceInfoList(usb::FT_DEVICE_LIST_INFO_NODE* list, std::uint32_t* count) override;
    usb::FT_STATUS FT_OpenEx(const std::string& arg, std::uint32_t flags, usb::FT_HANDLE* handle) override;
    usb::FT_STATUS FT_Close(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_ResetDevice(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_SetBaudRate(usb::FT_HANDLE handle, std::uint32_t baud) override;
    usb::FT_STATUS FT_SetDataCharacteristics(usb::FT_HANDLE, std::uint8_t, std::uint8_t, std::uint8_t) override
    {
        return usb::FT_OK;
    }
    usb::FT_STATUS FT_SetFlowControl(usb::FT_HANDLE, std::uint16_t, std::uint8_t, std::uint8_t) override
    {
        return usb::FT_OK;
    }
    usb::FT_STATUS FT_Read(usb::FT_HANDLE handle, void* buffer, std::uint32_t toRead, std::uint32_t* read) override;
    usb::FT_STATUS FT_Write(usb::FT_HANDLE handle, const void* buffer, std::uint32_t toWrite,
                            std::uint32_t* written) override;
    usb::FT_STATUS FT_Purge(usb::FT_HANDLE handle, std::uint32_t mask) override;
    usb::FT_STATUS FT_GetQueueStatus(usb::FT_HANDLE handle, std::uint32_t* rxBytes) override;
    usb::FT_STATUS FT_GetStatus(usb::FT_HANDLE handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                                std::uint32_t* eventWord) override;
    usb::FT_STATUS FT_CyclePort(usb::FT_HANDLE handle) override;
    usb::FT_STATUS FT_SetTimeouts(usb::FT_HANDLE, std::uint32_t, std::uint32_t) override { return usb::FT_OK; }
    usb::FT_STATUS FT_SetLatencyTimer(usb::FT_HANDLE handle, std::uint8_t ms) override;

    std::string portName(std::uint32_t n) const override { return n == 0 ? portName_ : std::string(); }
    int probePort(std::uint32_t n) const override;

private:
    // The next record when it is `event` with `argument` (not compared when
    // null); otherwise notes the mismatch and answers null.
    const usb::WireTraceRecord* expect(const std::string& event, const char* argument, const std::string& call);
    // Bytes of the "<" record to be read next; 0 when the next record is no read.
    std::uint32_t readable() const;

    std::vector<usb::WireTraceRecord> records_;
    std::size_t next_ = 0;
    std::size_t readOffset_ = 0;  // bytes of records_[next_] already read
    std::string portName_;
    std::string mismatch_;
    int openHandles_ = 0;
};

}  // namespace testsupport
