/*
 * Plays the D2XX driver and one serial line in memory. An FT_* call goes through begin(), which
 * logs it and picks its status, and takes effect only when that status is FT_OK; the test side
 * fills the same state with devices, failure scripts and timed bytes. Received bytes sit in one
 * queue sorted by arrival time, and the clock decides how much of it is visible. One non-recursive
 * mutex guards this state, so responders and event signals run after it is released.
 */
#include "tests/support/FakeFtdi.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace testsupport {

using namespace usb;

namespace {
// The smallest time there is, so it is not later than any clock value and the bytes count as
// arrived at once, also without a clock, when nowMs() gives 0.
constexpr std::int64_t kAlreadyThere = std::numeric_limits<std::int64_t>::min();

FakeFtdi::Bytes bytesOf(std::string_view text) { return FakeFtdi::Bytes(text.begin(), text.end()); }

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Copies up to `size` bytes of `text` into a fixed field, zero-padding the rest.
void copyField(char* field, std::size_t size, const std::string& text)
{
    // A text that fills the field leaves no terminating zero: a 16-byte serial in a 16-byte field
    // has none, so readers must go by the field size.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}
}  // namespace

FakeFtdi::FakeFtdi(const platform::Clock* clock) : clock_(clock) {}

// --- devices ---------------------------------------------------------------------

void FakeFtdi::addDevice(FakeDevice device)
{
    std::lock_guard lock(mutex_);
    // Adding at the end keeps the indexes held in open_ valid, so open devices stay open.
    devices_.push_back(std::move(device));
}

void FakeFtdi::setDevices(std::vector<FakeDevice> devices)
{
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
    // open_ holds indexes into devices_, which would now name other devices or none. snapshot_
    // still lists the old devices until the next FT_CreateDeviceInfoList.
    open_.clear();  // the old devices went away with their handles
}

std::vector<FakeDevice> FakeFtdi::devices() const
{
    std::lock_guard lock(mutex_);
    return devices_;
}

bool FakeFtdi::isOpen(const std::string& serial) const
{
    std::lock_guard lock(mutex_);
    return std::any_of(open_.begin(), open_.end(),
                       [&](const auto& entry) { return devices_[entry.second].serial == serial; });
}

std::size_t FakeFtdi::openHandleCount() const
{
    std::lock_guard lock(mutex_);
    return open_.size();
}

// --- scripts and record ------------------------------------------------------------

void FakeFtdi::failWith(const std::string& call, FT_STATUS status, int times)
{
    std::lock_guard lock(mutex_);
    // A new script replaces the old one and its remaining count. The name is not checked, so a
    // misspelt one never takes effect. FT_OK is never stored, so an FT_OK from begin() also means
    // that a given handle is open.
    if (status == FT_OK || times == 0) scripts_.erase(call);
    else scripts_[call] = Script{status, times};
}

void FakeFtdi::clearFailures()
{
    std::lock_guard lock(mutex_);
    scripts_.clear();
}

std::vector<FakeCall> FakeFtdi::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeFtdi::callTexts() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& c : calls_) out.push_back(c.text());
    return out;
}

std::vector<std::string> FakeFtdi::callTexts(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& c : calls_)
        if (c.name == name) out.push_back(c.text());
    return out;
}

int FakeFtdi::callCount(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const FakeCall& c) { return c.name == name; }));
}

std::vector<FakeFtdi::Bytes> FakeFtdi::writes() const
{
    std::lock_guard lock(mutex_);
    return writes_;
}

FakeFtdi::Bytes FakeFtdi::writtenBytes() const
{
    std::lock_guard lock(mutex_);
    Bytes all;
    for (const auto& w : writes_) all.insert(all.end(), w.begin(), w.end());
    return all;
}

std::string FakeFtdi::writtenText() const
{
    // writtenBytes() takes the lock itself; holding it here as well would lock the mutex twice.
    const Bytes all = writtenBytes();
    return std::string(all.begin(), all.end());
}

void FakeFtdi::clearRecord()
{
    std::lock_guard lock(mutex_);
    calls_.clear();
    writes_.clear();
}

std::int64_t FakeFtdi::nowMs() const { return clock_ ? clock_->now().count() : 0; }

// A script wins over the handle check, so its status is answered even on a closed handle. After
// failWith("FT_Read", status, 2) the first call lowers times to 1, the second to 0 and removes the
// script, and the third is answered normally; a negative times is not counted down.
FT_STATUS FakeFtdi::begin(const std::string& name, std::optional<FT_HANDLE> handle, std::string args)
{
    FT_STATUS status = FT_OK;
    if (auto it = scripts_.find(name); it != scripts_.end()) {
        status = it->second.status;
        if (it->second.times > 0 && --it->second.times == 0) scripts_.erase(it);
    } else if (handle && open_.count(*handle) == 0) {
        status = FT_INVALID_HANDLE;
    }
    calls_.push_back(FakeCall{name, handle.value_or(0), std::move(args), status});
    return status;
}

FT_STATUS FakeFtdi::finish(FT_STATUS status)
{
    // Needs the lock held without a break since begin(); otherwise the last record could belong to
    // another thread's call.
    calls_.back().status = status;
    return status;
}

// The effect runs with the lock held, so it may use members and arrivedLocked() but not the public
// methods that lock. A failed status skips it.
FT_STATUS FakeFtdi::simple(const char* name, FT_HANDLE handle, std::string args, const std::function<void()>& effect)
{
    std::lock_guard lock(mutex_);
    const FT_STATUS status = begin(name, handle, std::move(args));
    if (status == FT_OK && effect) effect();
    return status;
}

// --- receive queue -----------------------------------------------------------------

void FakeFtdi::waitOnReads(platform::SimulatedClock& clock)
{
    std::lock_guard lock(mutex_);
    // FT_Read advances this clock but takes the time from clock_. With two different clocks its
    // wait would not see time pass and would not end.
    if (clock_ != &clock) throw std::logic_error("FakeFtdi::waitOnReads: not the fake's clock");
    waitClock_ = &clock;
}

std::size_t FakeFtdi::arrivedLocked() const
{
    // rx_ is sorted by time, so the arrived bytes are a prefix. A byte due at 100 counts as
    // arrived when the clock shows exactly 100.
    const std::int64_t now = nowMs();
    std::size_t n = 0;
    while (n < rx_.size() && rx_[n].atMs <= now) ++n;
    return n;
}

// Keeps rx_ sorted, which arrivedLocked() and the reads from the front depend on. With times 10,
// 20 and 30 queued, a batch for 20 goes between 20 and 30.
void FakeFtdi::queueLocked(std::int64_t atMs, const Bytes& bytes)
{
    // After every byte that arrives no later than this one.
    auto pos = std::upper_bound(rx_.begin(), rx_.end(), atMs,
                                [](std::int64_t t, const Arrival& a) { return t < a.atMs; });
    // One insert for the whole batch keeps its bytes in order; inserting them singly would
    // invalidate pos after the first.
    std::vector<Arrival> batch;
    batch.reserve(bytes.size());
    for (auto b : bytes) batch.push_back(Arrival{atMs, b});
    rx_.insert(pos, batch.begin(), batch.end());
}

void FakeFtdi::deliver(const Bytes& bytes)
{
    // Chosen under the lock but signalled after it, so a thread that wakes at once can call the
    // fake without running into the held mutex.
    platform::EventObject* toSignal = nullptr;
    {
        std::lock_guard lock(mutex_);
        queueLocked(kAlreadyThere, bytes);
        if (!bytes.empty() && (eventMask_ & FT_EVENT_RXCHAR)) toSignal = event_;
    }
    if (toSignal) toSignal->signal();
}

void FakeFtdi::deliver(std::string_view text) { deliver(bytesOf(text)); }

// Only queues the bytes: no event is signalled when their time comes. signalEvent() does that by
// hand.
void FakeFtdi::deliverAt(platform::Millis at, const Bytes& bytes)
{
    if (!clock_) throw std::logic_error("FakeFtdi: timed delivery needs a clock");
    std::lock_guard lock(mutex_);
    queueLocked(at.count(), bytes);
}

void FakeFtdi::deliverAt(platform::Millis at, std::string_view text) { deliverAt(at, bytesOf(text)); }

void FakeFtdi::deliverAfter(platform::Millis delay, const Bytes& bytes)
{
    // Checked here too, because clock_ is used before deliverAt() gets to its own check.
    if (!clock_) throw std::logic_error("FakeFtdi: timed delivery needs a clock");
    deliverAt(clock_->now() + delay, bytes);
}

void FakeFtdi::deliverAfter(platform::Millis delay, std::string_view text) { deliverAfter(delay, bytesOf(text)); }

std::size_t FakeFtdi::arrivedCount() const
{
    std::lock_guard lock(mutex_);
    return arrivedLocked();
}

std::size_t FakeFtdi::queuedCount() const
{
    std::lock_guard lock(mutex_);
    return rx_.size();
}

void FakeFtdi::setResponder(Responder responder)
{
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

// FT_Write runs a copy of the responder, so the unfinished line lives behind a shared_ptr common
// to all copies; held by value it would be lost between writes. Writes of "41" and "0?\r" give one
// answer("410?").
FakeFtdi::Responder FakeFtdi::lineResponder(std::function<std::string(const std::string& line)> answer)
{
    auto pending = std::make_shared<std::string>();
    return [answer = std::move(answer), pending](FakeFtdi& fake, const Bytes& written) {
        for (auto b : written) {
            // Only CR ends a line. An LF after it is kept as the first character of the next line.
            if (b != '\r') {
                pending->push_back(static_cast<char>(b));
                continue;
            }
            const std::string reply = answer(*pending);
            pending->clear();
            if (!reply.empty()) fake.deliver(reply);
        }
    };
}

// --- status, modem lines, events, ports ----------------------------------------------

void FakeFtdi::setTxQueueCount(std::uint32_t count)
{
    std::lock_guard lock(mutex_);
    txCount_ = count;
}

void FakeFtdi::setEventWord(std::uint32_t word)
{
    std::lock_guard lock(mutex_);
    eventWord_ = word;
}

void FakeFtdi::setModemStatus(std::uint32_t status)
{
    std::lock_guard lock(mutex_);
    modemStatus_ = status;
}

FakeLineSettings FakeFtdi::lineSettings() const
{
    std::lock_guard lock(mutex_);
    return line_;
}

std::uint32_t FakeFtdi::notificationMask() const
{
    std::lock_guard lock(mutex_);
    return eventMask_;
}

platform::EventObject* FakeFtdi::notificationEvent() const
{
    std::lock_guard lock(mutex_);
    return event_;
}

bool FakeFtdi::signalEvent()
{
    platform::EventObject* event = notificationEvent();
    if (event) event->signal();
    return event != nullptr;
}

void FakeFtdi::setPortName(std::uint32_t n, std::string name)
{
    std::lock_guard lock(mutex_);
    portNames_[n] = std::move(name);
}

void FakeFtdi::setProbeResult(std::uint32_t n, int code)
{
    std::lock_guard lock(mutex_);
    probe_[n] = code;
}

void FakeFtdi::setProbeResultWhileOpen(std::uint32_t n, std::optional<int> code)
{
    std::lock_guard lock(mutex_);
    // Removing the entry brings back the answer from setProbeResult(), or the default.
    if (code) probeWhileOpen_[n] = *code;
    else probeWhileOpen_.erase(n);
}

std::string FakeFtdi::portName(std::uint32_t n) const
{
    std::lock_guard lock(mutex_);
    if (auto it = portNames_.find(n); it != portNames_.end()) return it->second;
    return (n <= 9 ? "COM" : "\\\\.\\COM") + std::to_string(n);
}

void FakeFtdi::setOpenedThroughPort(std::uint32_t index, int n)
{
    std::lock_guard lock(mutex_);
    openedThroughPort_[index] = n;
}

int FakeFtdi::openedPortNumber(std::uint32_t index) const
{
    std::lock_guard lock(mutex_);
    const auto it = openedThroughPort_.find(index);
    if (it == openedThroughPort_.end()) return -1;
    // The port counts only while some handle has this device open; index is the device's position
    // in devices_.
    const bool open = std::any_of(open_.begin(), open_.end(), [&](const auto& e) { return e.second == index; });
    return open ? it->second : -1;
}

// With setProbeResult(3, 0) and setProbeResultWhileOpen(3, 5), port 3 answers 0 while nothing is
// open and 5 as soon as any device is. The call is logged directly, not through begin(), so
// failWith() has no effect on it.
int FakeFtdi::probePort(std::uint32_t n) const
{
    std::lock_guard lock(mutex_);
    int result = 2;
    if (auto it = probeWhileOpen_.find(n); it != probeWhileOpen_.end() && !open_.empty()) result = it->second;
    else if (auto p = probe_.find(n); p != probe_.end()) result = p->second;
    calls_.push_back(FakeCall{"probePort", 0, std::to_string(n), static_cast<FT_STATUS>(result)});
    return result;
}

// --- FT_* ----------------------------------------------------------------------------

FT_STATUS FakeFtdi::FT_CreateDeviceInfoList(std::uint32_t* count)
{
    std::lock_guard lock(mutex_);
    const FT_STATUS status = begin("FT_CreateDeviceInfoList", std::nullopt, "");
    if (status != FT_OK) return status;
    if (!count) return finish(FT_INVALID_PARAMETER);
    // FT_GetDeviceInfoList reads this copy, so devices added later show up only after the next
    // call here, and without a first call the list is empty.
    snapshot_ = devices_;
    *count = static_cast<std::uint32_t>(snapshot_.size());
    return FT_OK;
}

FT_STATUS FakeFtdi::FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, std::uint32_t* count)
{
    std::lock_guard lock(mutex_);
    // Logged before count is overwritten. It comes in as the room in list and goes out as the
    // number of nodes filled: room for 4 with 2 devices gives 2, room for 1 gives 1.
    const FT_STATUS status = begin("FT_GetDeviceInfoList", std::nullopt, count ? std::to_string(*count) : "null");
    if (status != FT_OK) return status;
    if (!list || !count) return finish(FT_INVALID_PARAMETER);
    const std::uint32_t n = std::min<std::uint32_t>(*count, static_cast<std::uint32_t>(snapshot_.size()));
    for (std::uint32_t i = 0; i < n; ++i) {
        const FakeDevice& d = snapshot_[i];
        FT_DEVICE_LIST_INFO_NODE& node = list[i];
        node.Flags = d.flags;
        node.Type = d.type;
        node.ID = d.id;
        node.LocId = d.locid;
        copyField(node.SerialNumber, sizeof node.SerialNumber, d.serial);
        copyField(node.Description, sizeof node.Description, d.description);
        node.ftHandle = 0;
        // The snapshot may be older than devices_, so positions need not agree and the open handle
        // is looked up by serial.
        for (const auto& [h, index] : open_)
            if (index < devices_.size() && devices_[index].serial == d.serial) node.ftHandle = h;
    }
    *count = n;
    return FT_OK;
}

FT_STATUS FakeFtdi::FT_OpenEx(const std::string& arg, std::uint32_t flags, FT_HANDLE* handle)
{
    std::lock_guard lock(mutex_);
    FT_STATUS status = begin("FT_OpenEx", std::nullopt, quoted(arg) + "," + std::to_string(flags));
    if (status != FT_OK) return status;
    if (!handle || (flags != FT_OPEN_BY_SERIAL_NUMBER && flags != FT_OPEN_BY_DESCRIPTION))
        return finish(FT_INVALID_PARAMETER);
    // Compares the whole text, also where a list node would show a cut one. The first match is
    // taken, so a description shared by two devices opens the earlier one.
    const auto it = std::find_if(devices_.begin(), devices_.end(), [&](const FakeDevice& d) {
        return (flags == FT_OPEN_BY_SERIAL_NUMBER ? d.serial : d.description) == arg;
    });
    if (it == devices_.end()) return finish(FT_DEVICE_NOT_FOUND);
    const auto index = static_cast<std::size_t>(it - devices_.begin());
    for (const auto& entry : open_)
        if (entry.second == index) return finish(FT_DEVICE_NOT_OPENED);
    *handle = nextHandle_++;
    // Handles count up and are not handed out again, so a closed one stays invalid and 0 remains
    // free for "no handle" in the record.
    open_[*handle] = index;
    return FT_OK;
}

FT_STATUS FakeFtdi::FT_Close(FT_HANDLE handle)
{
    std::lock_guard lock(mutex_);
    const FT_STATUS status = begin("FT_Close", handle, "");
    if (status == FT_OK) {
        open_.erase(handle);
        // There is one event for the whole fake, not one per handle, so it stays until the last
        // handle closes. After that deliver() no longer touches an object its owner may have
        // destroyed.
        if (open_.empty()) {
            eventMask_ = 0;
            event_ = nullptr;
        }
    }
    return status;
}

FT_STATUS FakeFtdi::FT_ResetDevice(FT_HANDLE handle) { return simple("FT_ResetDevice", handle, ""); }

// line_ is one set of values for all handles. A call that fails leaves it alone, so lineSettings()
// shows only what took effect.
FT_STATUS FakeFtdi::FT_SetBaudRate(FT_HANDLE handle, std::uint32_t baud)
{
    return simple("FT_SetBaudRate", handle, std::to_string(baud), [&] { line_.baud = baud; });
}

FT_STATUS FakeFtdi::FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                              std::uint8_t parity)
{
    return simple("FT_SetDataCharacteristics", handle,
                  std::to_string(wordLength) + "," + std::to_string(stopBits) + "," + std::to_string(parity), [&] {
                      line_.wordLength = wordLength;
                      line_.stopBits = stopBits;
                      line_.parity = parity;
                  });
}

FT_STATUS FakeFtdi::FT_SetFlowControl(FT_HANDLE handle, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff)
{
    return simple("FT_SetFlowControl", handle,
                  std::to_string(flow) + "," + std::to_string(xon) + "," + std::to_string(xoff), [&] {
                      line_.flow = flow;
                      line_.xon = xon;
                      line_.xoff = xoff;
                  });
}

FT_STATUS FakeFtdi::FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t toRead, std::uint32_t* read)
{
    std::lock_guard lock(mutex_);
    const FT_STATUS status = begin("FT_Read", handle, std::to_string(toRead));
    if (status != FT_OK) return status;
    if ((!buffer && toRead > 0) || !read) return finish(FT_INVALID_PARAMETER);
    // With a read time-out of 0, the initial value, the call does not wait even after
    // waitOnReads().
    if (waitClock_ && readTimeoutMs_ > 0) {
        const std::int64_t end = nowMs() + readTimeoutMs_;
        // Example: at time 0 with a time-out of 100, 4 bytes are asked for; 2 arrive at 10 and 2
        // at 30. The clock moves to 10, then to 30, and the wait ends. Without the second pair it
        // moves on to 100 and the read returns 2 bytes with FT_OK.
        while (arrivedLocked() < toRead && nowMs() < end) {
            const std::size_t arrived = arrivedLocked();
            // The first byte not yet arrived is due after now, so each turn moves the clock
            // forward; the cap at end keeps it from passing the time-out.
            const std::int64_t next = arrived < rx_.size() ? std::min(rx_[arrived].atMs, end) : end;
            // The lock is held here, so nothing that runs from inside advance() may call into the
            // fake.
            waitClock_->advance(platform::Millis{next - nowMs()});
        }
    }
    const std::size_t n = std::min<std::size_t>(toRead, arrivedLocked());
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < n; ++i) out[i] = rx_[i].byte;
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
    *read = static_cast<std::uint32_t>(n);
    return FT_OK;
}

FT_STATUS FakeFtdi::FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t toWrite, std::uint32_t* written)
{
    // Both are filled under the lock and used after it: a responder may call deliver() or other
    // locking members, which would deadlock with the mutex held.
    Responder responder;
    Bytes bytes;
    {
        std::lock_guard lock(mutex_);
        const FT_STATUS status = begin("FT_Write", handle, std::to_string(toWrite));
        if (status != FT_OK) return status;
        if ((!buffer && toWrite > 0) || !written) return finish(FT_INVALID_PARAMETER);
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        bytes.assign(in, in + toWrite);
        writes_.push_back(bytes);
        *written = toWrite;
        responder = responder_;
    }
    // Runs before FT_Write returns, so a reply delivered at once is already queued when the caller
    // reads next.
    if (responder) responder(*this, bytes);
    return FT_OK;
}

FT_STATUS FakeFtdi::FT_Purge(FT_HANDLE handle, std::uint32_t mask)
{
    return simple("FT_Purge", handle, std::to_string(mask), [&] {
        // Only what has reached the chip is thrown away; bytes still on
        // their way arrive later as scripted.
        if (mask & FT_PURGE_RX) rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(arrivedLocked()));
    });
}

FT_STATUS FakeFtdi::FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t* rxBytes)
{
    std::lock_guard lock(mutex_);
    const FT_STATUS status = begin("FT_GetQueueStatus", handle, "");
    if (status != FT_OK) return status;
    if (!rxBytes) return finish(FT_INVALID_PARAMETER);
    *rxBytes = static_cast<std::uint32_t>(arrivedLocked());
    return FT_OK;
}

FT_STATUS FakeFtdi::FT_GetStatus(FT_HANDLE handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                                 std::uint32_t* eventWord)
{
    std::lock_guard lock(mutex_);
    const FT_STATUS status = begin("FT_GetStatus", handle, "");
    if (status != FT_OK) return status;
    // All three outputs are required. Reading does not clear the event word; it repeats until
    // setEventWord() changes it.
    if (!rxBytes || !txBytes || !eventWord) return finish(FT_INVALID_PARAMETER);
    *rxBytes = static_cast<std::uint32_t>(arrivedLocked());
    *txBytes = txCount_;
    *eventWord = eventWord_;
    return FT_OK;
}

FT_STATUS FakeFtdi::FT_CyclePort(FT_HANDLE handle) { return simple("FT_CyclePort", handle, ""); }

FT_STATUS FakeFtdi::FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs)
{
    // Only the read time-out is kept, for FT_Read; writes finish at once, so theirs is just
    // logged.
    return simple("FT_SetTimeouts", handle, std::to_string(readMs) + "," + std::to_string(writeMs),
                  [&] { readTimeoutMs_ = readMs; });
}

FT_STATUS FakeFtdi::FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms)
{
    return simple("FT_SetLatencyTimer", handle, std::to_string(ms));
}

FT_STATUS FakeFtdi::FT_GetModemStatus(FT_HANDLE handle, std::uint32_t* status)
{
    std::lock_guard lock(mutex_);
    const FT_STATUS result = begin("FT_GetModemStatus", handle, "");
    if (result != FT_OK) return result;
    if (!status) return finish(FT_INVALID_PARAMETER);
    *status = modemStatus_;
    return FT_OK;
}

FT_STATUS FakeFtdi::FT_SetDtr(FT_HANDLE handle) { return simple("FT_SetDtr", handle, "", [&] { line_.dtr = true; }); }
FT_STATUS FakeFtdi::FT_ClrDtr(FT_HANDLE handle) { return simple("FT_ClrDtr", handle, "", [&] { line_.dtr = false; }); }
FT_STATUS FakeFtdi::FT_SetRts(FT_HANDLE handle) { return simple("FT_SetRts", handle, "", [&] { line_.rts = true; }); }
FT_STATUS FakeFtdi::FT_ClrRts(FT_HANDLE handle) { return simple("FT_ClrRts", handle, "", [&] { line_.rts = false; }); }

FT_STATUS FakeFtdi::FT_GetDeviceInfo(FT_HANDLE handle, std::uint32_t* type, std::uint32_t* id, char* serial,
                                     char* description, void* /*reserved*/)
{
    std::lock_guard lock(mutex_);
    const FT_STATUS status = begin("FT_GetDeviceInfo", handle, "");
    if (status != FT_OK) return status;
    // at() finds the handle because begin() has checked it under the same lock. The data comes
    // from the current devices_, not from the snapshot.
    const FakeDevice& d = devices_[open_.at(handle)];
    if (type) *type = d.type;
    if (id) *id = d.id;
    // The full 16 and 64 bytes are written whatever the text's length, so the caller's buffers
    // must be that large.
    if (serial) copyField(serial, 16, d.serial);
    if (description) copyField(description, 64, d.description);
    return FT_OK;
}

FT_STATUS FakeFtdi::FT_SetEventNotification(FT_HANDLE handle, std::uint32_t mask, platform::EventObject* event)
{
    return simple("FT_SetEventNotification", handle, std::to_string(mask) + (event ? ",event" : ",null"), [&] {
        // A null event also clears the mask, so notificationMask() shows 0 when no event is set.
        // The latest call replaces the one before, whichever handle made it.
        eventMask_ = event ? mask : 0;
        event_ = event;
    });
}

}  // namespace testsupport
