// tftdichip: the wrapper over the FT_* table for one FTDI device.
//
// Library failures answer false; misuse (opening twice, closing when closed,
// an enumeration value out of range, a failing modem-status read) throws
// tftdichipError whose message is "tftdichip.<operation>: <problem>".
// Texts are UTF-8 on this side and 8-bit Windows-1252 towards the library.
//
// Thread: the window thread. The event thread (FTDIthread) only reads the
// status and clears dataHasBeenSent.
#pragma once

#include "FTDIdll.h"
#include "FTDItypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace usb {

class tftdithread;

class tftdichipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class tftdichip;
using tftdievent_onReceiveData = std::function<void(tftdichip& ftdichip, std::int32_t datalength)>;
using tftdievent_onSendQueueEmpty = std::function<void(tftdichip& ftdichip)>;
using tftdievent_onError = std::function<void(tftdichip& ftdichip)>;

class tftdichip {
public:
    // `dll` is shared with everyone using the same provider; must not be null.
    explicit tftdichip(std::shared_ptr<FTDIdll> dll);
    // Stops comm events; does not close the device (an open device stays open).
    virtual ~tftdichip();
    tftdichip(const tftdichip&) = delete;
    tftdichip& operator=(const tftdichip&) = delete;

    bool isPresentByDescription(const std::string& description);
    bool openDeviceByDescription(const std::string& description);
    bool isPresentBySerial(const std::string& serial);
    bool openDeviceBySerial(const std::string& serial);
    void closeDevice();
    bool resetDevice();
    bool cycleDevice();
    bool setLatencyTimer(std::uint8_t milliseconds);
    bool setBaudRate(fBaudRate rate);
    bool setBaudRateEx(std::uint32_t rate);
    bool setDataCharacteristics(fWordLength wordLength, fStopBits stopBits, fParity parity);
    bool setFlowControl(fFlowControl flow, std::uint8_t xon, std::uint8_t xoff);
    bool setTimeouts(std::uint32_t readMs, std::uint32_t writeMs);
    bool getDeviceInfo(fDevice& device, std::uint16_t& pid, std::uint16_t& vid, std::string& serialnumber,
                       std::string& description);
    // On success `list` is a new block of `count` nodes (null for 0) that the
    // caller releases with destroyDeviceInfoList.
    bool createDeviceInfoList(std::uint32_t& count, pftdiDeviceList& list);
    void destroyDeviceInfoList(pftdiDeviceList& list);
    bool read(void* buffer, std::uint32_t toRead, std::uint32_t& bytesRead);
    bool write(const void* buffer, std::uint32_t toWrite, std::uint32_t& bytesWritten);
    bool getReceiveQueueStatus(std::uint32_t& bytesWaiting);
    bool getSendQueueStatus(std::uint32_t& bytesWaiting);
    bool purgeQueue(fQueue queue);
    bool getCTS();
    bool getDSR();
    bool getRI();
    bool getDCD();
    bool setDTR();
    bool clearDTR();
    bool setRTS();
    bool clearRTS();

    // Event notification (window thread).
    bool createEventObject(fEvent event, std::shared_ptr<platform::EventObject>& handle);
    fEvent waitForEventObject(const std::shared_ptr<platform::EventObject>& handle, std::uint32_t timeoutMs);
    void closeEventObject(std::shared_ptr<platform::EventObject>& handle);
    bool setupCommEvents(tftdievent_onReceiveData onReceiveData, tftdievent_onSendQueueEmpty onSendQueueEmpty,
                         tftdievent_onError onError);
    bool startCommEvents();
    bool stopCommEvents();

    FTDIdll& dll() { return *dll_; }

    // Fields of the wrapper (public as in the device layer's record).
    // Written by the opens on the window thread; read by the event thread,
    // which may run before the device is opened.
    std::atomic<FT_HANDLE> fhandle{0};
    bool fconnected = false;
    tftdievent_onReceiveData e_onReceiveData;
    tftdievent_onSendQueueEmpty e_onSendQueueEmpty;
    tftdievent_onError e_onError;
    std::unique_ptr<tftdithread> thread;
    // Set by write on the window thread, cleared by the event thread.
    std::atomic<bool> dataHasBeenSent{false};

private:
    bool openBy(const std::string& arg, std::uint32_t flags);

    std::shared_ptr<FTDIdll> dll_;
};

}  // namespace usb
