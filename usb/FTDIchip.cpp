/*
 * Passes device operations to the shared provider table with the stored handle, turns its status
 * into true or false and converts texts between UTF-8 and Windows-1252. A successful open stores
 * the handle that later calls use. For events, setupCommEvents stores the callbacks first;
 * startCommEvents then registers this object under its key and runs a thread whose messages find
 * it again through that key, until stopCommEvents removes it and joins the thread.
 */
#include "FTDIchip.h"

#include "FTDIthread.h"
#include "bsearchtree.h"
#include "platform/TextCodec.h"

#include <cstring>
#include <new>
#include <thread>

namespace usb {
namespace {

[[noreturn]] void misuse(const char* operation, const char* problem)
{
    throw tftdichipError(std::string("tftdichip.") + operation + ": " + problem);
}

// 8-bit text of a fixed-size field: up to its first zero byte or its end.
std::string fieldText(const char* field, std::size_t size)
{
    // The search stops at the field's end, so a text that fills all its bytes without a zero is
    // returned whole.
    const void* zero = std::memchr(field, 0, size);
    return std::string(field, zero ? static_cast<const char*>(zero) - field : size);
}

}  // namespace

tftdichip::tftdichip(std::shared_ptr<FTDIdll> dll) : dll_(std::move(dll))
{
    if (!dll_) throw std::invalid_argument("tftdichip: no device provider");
}

// The event thread holds a plain pointer to this object, so it is joined before the members go.
tftdichip::~tftdichip() { stopCommEvents(); }

// --- presence and opening ---------------------------------------------------

bool tftdichip::isPresentByDescription(const std::string& description)
{
    FT_HANDLE h = 0;
    // Presence is tested by a real open and close, so a device the provider refuses to open counts
    // as absent; fhandle and fconnected stay untouched.
    if (dll_->FT_OpenEx(platform::utf8ToCp1252(description), FT_OPEN_BY_DESCRIPTION, &h) != FT_OK) return false;
    dll_->FT_Close(h);
    return true;
}

bool tftdichip::openDeviceByDescription(const std::string& description)
{
    if (fconnected) misuse("openDeviceByDescription", "Already open");
    return openBy(description, FT_OPEN_BY_DESCRIPTION);
}

bool tftdichip::isPresentBySerial(const std::string& serial)
{
    FT_HANDLE h = 0;
    if (dll_->FT_OpenEx(platform::utf8ToCp1252(serial), FT_OPEN_BY_SERIAL_NUMBER, &h) != FT_OK) return false;
    dll_->FT_Close(h);
    return true;
}

bool tftdichip::openDeviceBySerial(const std::string& serial)
{
    if (fconnected) misuse("openDeviceBySerial", "Already open");
    return openBy(serial, FT_OPEN_BY_SERIAL_NUMBER);
}

bool tftdichip::openBy(const std::string& arg, std::uint32_t flags)
{
    // The library writes the handle through a pointer; the event thread sees
    // it only as one atomic store.
    FT_HANDLE handle = fhandle;
    const FT_STATUS status = dll_->FT_OpenEx(platform::utf8ToCp1252(arg), flags, &handle);
    fhandle.store(handle);
    // The handle is stored whatever the status was, so fconnected, not fhandle, tells whether the
    // open worked.
    if (status != FT_OK) return false;
    fconnected = true;
    return true;
}

void tftdichip::closeDevice()
{
    if (!fconnected) misuse("closeDevice", "Not open");
    // The event thread polls with this handle, so it has to end before the handle is closed.
    if (thread) stopCommEvents();
    dll_->FT_Close(fhandle);
    fconnected = false;
}

// --- line settings ------------------------------------------------------------

bool tftdichip::resetDevice() { return dll_->FT_ResetDevice(fhandle) == FT_OK; }

bool tftdichip::cycleDevice() { return dll_->FT_CyclePort(fhandle) == FT_OK; }

bool tftdichip::setLatencyTimer(std::uint8_t milliseconds)
{
    return dll_->FT_SetLatencyTimer(fhandle, milliseconds) == FT_OK;
}

bool tftdichip::setBaudRate(fBaudRate rate)
{
    if (!isMember(rate)) misuse("setBaudRate", "Invalid baud rate");
    return dll_->FT_SetBaudRate(fhandle, libraryValue(rate)) == FT_OK;
}

bool tftdichip::setBaudRateEx(std::uint32_t rate) { return dll_->FT_SetBaudRate(fhandle, rate) == FT_OK; }

bool tftdichip::setDataCharacteristics(fWordLength wordLength, fStopBits stopBits, fParity parity)
{
    if (!isMember(wordLength)) misuse("setDataCharacteristics", "Invalid wordLength");
    if (!isMember(stopBits)) misuse("setDataCharacteristics", "Invalid stopBits");
    if (!isMember(parity)) misuse("setDataCharacteristics", "Invalid parity");
    return dll_->FT_SetDataCharacteristics(fhandle, libraryValue(wordLength), libraryValue(stopBits),
                                           libraryValue(parity)) == FT_OK;
}

bool tftdichip::setFlowControl(fFlowControl flow, std::uint8_t xon, std::uint8_t xoff)
{
    if (!isMember(flow)) misuse("setFlowControl", "Invalid flowcontrol");
    return dll_->FT_SetFlowControl(fhandle, libraryValue(flow), xon, xoff) == FT_OK;
}

bool tftdichip::setTimeouts(std::uint32_t readMs, std::uint32_t writeMs)
{
    return dll_->FT_SetTimeouts(fhandle, readMs, writeMs) == FT_OK;
}

bool tftdichip::getDeviceInfo(fDevice& device, std::uint16_t& pid, std::uint16_t& vid, std::string& serialnumber,
                              std::string& description)
{
    std::uint32_t type = 0, id = 0;
    char serial[16] = {};
    char desc[64] = {};
    // Nothing is assigned before this succeeds, so a failed query leaves the caller's variables as
    // they were.
    if (dll_->FT_GetDeviceInfo(fhandle, &type, &id, serial, desc, nullptr) != FT_OK) return false;
    device = deviceOfLibraryType(type);
    // The id holds the vendor in its upper half: 0x04036001 gives vid 0x0403 and pid 0x6001.
    vid = static_cast<std::uint16_t>(id >> 16);
    pid = static_cast<std::uint16_t>(id & 0xFFFF);
    serialnumber = platform::cp1252ToUtf8(fieldText(serial, sizeof serial));
    description = platform::cp1252ToUtf8(fieldText(desc, sizeof desc));
    return true;
}

// --- device list ----------------------------------------------------------------

bool tftdichip::createDeviceInfoList(std::uint32_t& count, pftdiDeviceList& list)
{
    if (dll_->FT_CreateDeviceInfoList(&count) != FT_OK) return false;
    // The caller's pointer is overwritten, not freed, so an earlier block has to be released
    // first.
    list = nullptr;
    if (count == 0) return true;
    // Zero-filled, so nodes the library leaves unwritten read as empty texts;
    // a count too large to allocate is a failed list, not a crash.
    auto* block = new (std::nothrow) ftdiDeviceNode[count]();
    static_assert(sizeof(ftdiDeviceNode) == sizeof(FT_DEVICE_LIST_INFO_NODE));
    // The library updates this copy, while count stays at the allocated size: with 3 allocated and
    // 2 filled, the caller still gets 3 nodes, the unwritten one all zero.
    std::uint32_t filled = count;
    if (!block || dll_->FT_GetDeviceInfoList(reinterpret_cast<FT_DEVICE_LIST_INFO_NODE*>(block), &filled) != FT_OK) {
        delete[] block;
        count = 0;
        return false;
    }
    list = block;
    return true;
}

void tftdichip::destroyDeviceInfoList(pftdiDeviceList& list)
{
    delete[] list;
    list = nullptr;
}

// --- data -------------------------------------------------------------------------

bool tftdichip::read(void* buffer, std::uint32_t toRead, std::uint32_t& bytesRead)
{
    return dll_->FT_Read(fhandle, buffer, toRead, &bytesRead) == FT_OK;
}

bool tftdichip::write(const void* buffer, std::uint32_t toWrite, std::uint32_t& bytesWritten)
{
    if (dll_->FT_Write(fhandle, buffer, toWrite, &bytesWritten) != FT_OK) return false;
    // Arms one send-queue-empty report: the event thread clears the flag once it finds the queue
    // empty.
    dataHasBeenSent.store(true);
    return true;
}

bool tftdichip::getReceiveQueueStatus(std::uint32_t& bytesWaiting)
{
    return dll_->FT_GetQueueStatus(fhandle, &bytesWaiting) == FT_OK;
}

bool tftdichip::getSendQueueStatus(std::uint32_t& bytesWaiting)
{
    // The table has no call for the send queue alone, so the full status is read and the other two
    // values dropped.
    std::uint32_t rx = 0, event = 0;
    return dll_->FT_GetStatus(fhandle, &rx, &bytesWaiting, &event) == FT_OK;
}

bool tftdichip::purgeQueue(fQueue queue)
{
    if (!isMember(queue)) misuse("purgeQueue", "Invalid queue");
    return dll_->FT_Purge(fhandle, libraryValue(queue)) == FT_OK;
}

// --- modem lines ----------------------------------------------------------------

namespace {
bool modemBit(FTDIdll& dll, FT_HANDLE h, std::uint32_t bit, const char* operation)
{
    std::uint32_t status = 0;
    if (dll.FT_GetModemStatus(h, &status) != FT_OK) misuse(operation, "Error");
    // A status of 0x30 answers true for CTS (0x10) and DSR (0x20), false for RI (0x40) and DCD
    // (0x80).
    return (status & 0xFF & bit) != 0;
}
}  // namespace

bool tftdichip::getCTS() { return modemBit(*dll_, fhandle, 0x10, "getCTS"); }
bool tftdichip::getDSR() { return modemBit(*dll_, fhandle, 0x20, "getDSR"); }
bool tftdichip::getRI() { return modemBit(*dll_, fhandle, 0x40, "getRI"); }
bool tftdichip::getDCD() { return modemBit(*dll_, fhandle, 0x80, "getDCD"); }
bool tftdichip::setDTR() { return dll_->FT_SetDtr(fhandle) == FT_OK; }
bool tftdichip::clearDTR() { return dll_->FT_ClrDtr(fhandle) == FT_OK; }
bool tftdichip::setRTS() { return dll_->FT_SetRts(fhandle) == FT_OK; }
bool tftdichip::clearRTS() { return dll_->FT_ClrRts(fhandle) == FT_OK; }

// --- event notification -----------------------------------------------------------

bool tftdichip::createEventObject(fEvent event, std::shared_ptr<platform::EventObject>& handle)
{
    std::uint32_t mask = FT_EVENT_RXCHAR | FT_EVENT_MODEM_STATUS;
    if (event == fEvent::fEventRXChar) mask = FT_EVENT_RXCHAR;
    else if (event == fEvent::fEventModemStatus) mask = FT_EVENT_MODEM_STATUS;
    handle = std::make_shared<platform::EventObject>();
    // The provider gets a plain pointer; the caller's shared_ptr keeps the event alive until
    // closeEventObject has ended the notification.
    if (dll_->FT_SetEventNotification(fhandle, mask, handle.get()) == FT_OK) return true;
    handle.reset();
    return false;
}

fEvent tftdichip::waitForEventObject(const std::shared_ptr<platform::EventObject>& handle, std::uint32_t timeoutMs)
{
    // Without an event there is nothing to wake us early; waiting out the
    // time-out keeps the passes from spinning a core.
    if (handle) handle->wait(std::chrono::milliseconds(timeoutMs));
    else std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    std::uint32_t rx = 0, tx = 0, eventWord = 0;
    // How the wait ended is ignored and the status decides, so bytes that came without a signal
    // are still found after the time-out.
    if (dll_->FT_GetStatus(fhandle, &rx, &tx, &eventWord) != FT_OK) return fEvent::fEventError;
    if (eventWord & FT_EVENT_MODEM_STATUS) return fEvent::fEventModemStatus;
    // An empty receive queue counts as timed out even after an early wake-up, which sends pass on
    // to check the send queue.
    return rx < 1 ? fEvent::fEventTimedOut : fEvent::fEventRXChar;
}

void tftdichip::closeEventObject(std::shared_ptr<platform::EventObject>& handle)
{
    // The library must stop signalling an event that is about to go.
    if (handle) dll_->FT_SetEventNotification(fhandle, 0, nullptr);
    handle.reset();
}

bool tftdichip::setupCommEvents(tftdievent_onReceiveData onReceiveData, tftdievent_onSendQueueEmpty onSendQueueEmpty,
                                tftdievent_onError onError)
{
    // The thread copies the callbacks when it is created and posts only for those set then, while
    // the window procedure calls the ones stored here; so this comes before startCommEvents.
    e_onReceiveData = std::move(onReceiveData);
    e_onSendQueueEmpty = std::move(onSendQueueEmpty);
    e_onError = std::move(onError);
    return true;
}

bool tftdichip::startCommEvents()
{
    if (thread) return false;
    // Created suspended, so the chip is registered before the thread can post a message that has
    // to be looked up.
    thread = std::make_unique<tftdithread>(true, this);
    registerChip(chipKey(this), this);
    thread->resume();
    return true;
}

bool tftdichip::stopCommEvents()
{
    if (!thread) return false;
    // While the key is gone, messages still queued are dropped instead of reaching a chip that may
    // no longer exist.
    unregisterChip(chipKey(this));
    thread->terminate();
    // terminate only sets a flag; the join lasts until the current pass, with its wait of up to
    // kEventPassMs, is over.
    thread->waitFor();
    thread.reset();
    return true;
}

}  // namespace usb
