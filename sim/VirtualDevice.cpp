#include "VirtualDevice.h"

#include <algorithm>
#include <cerrno>

namespace sim {

using namespace usb;

VirtualDevice::VirtualDevice(platform::Clock& clock, const BoardKnobs& knobs, Identity identity, std::string portLink)
    : clock_(clock),
      identity_(std::move(identity)),
      portLink_(std::move(portLink)),
      board_(knobs, nowMicros()),
      noise_(knobs.seed)
{
    line_.setPacing(knobs.pacing);
    line_.setBaudRate(baud_);
    // The serial port face is a pseudo-terminal: no baud rate of its own and
    // no USB buffering, but the board's UART still runs at 57600 baud.
    port_.setPacing(knobs.pacing);
    port_.setBaudRate(kBoardBaud);
    port_.setLatency(Micros{0});
    std::lock_guard lock(mutex_);
    startFaceLocked();
}

VirtualDevice::~VirtualDevice()
{
    std::unique_ptr<SerialPortFace> face;
    std::vector<std::unique_ptr<SerialPortFace>> retired;
    {
        std::lock_guard lock(mutex_);
        face = std::move(face_);
        retired.swap(retired_);
        if (face) face->stop();
    }
    // destroyed here, without the lock: their threads may be waiting for it
}

Micros VirtualDevice::nowMicros() const { return clock_.nowMicros(); }

void VirtualDevice::startFaceLocked()
{
    if (portLink_.empty() || face_) return;
    face_ = std::make_unique<SerialPortFace>(
        portLink_, SerialPortFace::Callbacks{[this](const std::uint8_t* b, std::size_t n) { portInput(b, n); },
                                             [this] { return portTick(); }});
}

void VirtualDevice::reapFaces()
{
    std::vector<std::unique_ptr<SerialPortFace>> retired;
    {
        std::lock_guard lock(mutex_);
        retired.swap(retired_);
    }
}

// --- the board's time line ---------------------------------------------------------

bool VirtualDevice::lineSettingsMatch() const
{
    // The board's UART runs at 57600 8N1; 3 % off still frames.
    return baud_ >= 55900 && baud_ <= 59300 && wordLength_ == 8 && parity_ == 0;
}

void VirtualDevice::deliverLocked(std::uint8_t b, Micros t)
{
    if (!lineSettingsMatch()) return;  // framing errors: the UART drops them
    if (lineNoiseLocked(b)) board_.receive(b, t);
}

bool VirtualDevice::lineNoiseLocked(std::uint8_t& b)
{
    const BoardKnobs& k = board_.knobs();
    if (k.dropRate > 0 || k.bitErrorRate > 0) {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        if (k.dropRate > 0 && u(noise_) < k.dropRate) return false;
        if (k.bitErrorRate > 0 && u(noise_) < k.bitErrorRate) b ^= static_cast<std::uint8_t>(1u << (noise_() % 8));
    }
    return true;
}

void VirtualDevice::routeOutputLocked()
{
    std::vector<TimedByte> out = board_.takeOutput();
    if (out.empty()) return;
    // Bit errors on the way out, as on the way in.
    if (const double r = board_.knobs().replyBitErrorRate; r > 0) {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (TimedByte& b : out)
            if (u(noise_) < r) b.byte ^= static_cast<std::uint8_t>(1u << (noise_() % 8));
    }
    if (usbOpen_) {
        if (!lineSettingsMatch()) return;
        for (const TimedByte& b : out) line_.boardSend(b.byte, b.time);
    } else if (face_ && present_) {
        const Micros handed = realNow();
        for (const TimedByte& b : out) port_.boardSend(b.byte, handed);
    }
}

Micros VirtualDevice::realNow()
{
    return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now().time_since_epoch());
}

void VirtualDevice::deliverPortLocked(Micros now)
{
    const Micros real = realNow();
    // The same line as the USB side's: bit errors and lost bytes on the way in.
    while (port_.nextArrival() <= real) {
        std::uint8_t b = port_.popToBoard().byte;
        if (lineNoiseLocked(b)) board_.receive(b, now);
    }
    routeOutputLocked();
    if (board_.takeUnplugRequest()) unplugLocked();
    flushPortLocked(real);
}

void VirtualDevice::flushPortLocked(Micros real)
{
    std::uint8_t bytes[256];
    while (const std::size_t n = port_.read(bytes, sizeof bytes, real)) {
        if (face_ && present_ && !usbOpen_) face_->write(bytes, n);
    }
}

void VirtualDevice::pumpLocked(Micros now)
{
    for (;;) {
        const Micros tIn = line_.nextArrival();
        const Micros tTimer = board_.nextEvent();
        if (std::min(tIn, tTimer) > now) break;
        if (tIn <= tTimer) {
            const TimedByte b = line_.popToBoard();
            deliverLocked(b.byte, b.time);
        } else {
            board_.advanceTo(tTimer);
        }
        routeOutputLocked();
        if (board_.takeUnplugRequest()) unplugLocked();
    }
    board_.advanceTo(now);
    routeOutputLocked();
    flushPortLocked(realNow());
    if (usbOpen_ && event_ && (eventMask_ & FT_EVENT_RXCHAR)) {
        const std::size_t v = line_.visible(now);
        if (v > signalledVisible_) event_->signal();
        signalledVisible_ = v;
    }
}

void VirtualDevice::unplugLocked()
{
    if (!present_) return;
    present_ = false;
    usbOpen_ = false;
    ++generation_;
    line_.clear();
    port_.clear();
    event_ = nullptr;
    if (face_) {
        face_->stop();
        retired_.push_back(std::move(face_));
    }
}

void VirtualDevice::portInput(const std::uint8_t* bytes, std::size_t size)
{
    std::lock_guard lock(mutex_);
    if (!present_ || usbOpen_) return;  // the USB side owns the UART now
    const Micros now = nowMicros();
    pumpLocked(now);
    port_.hostWrite(bytes, size, realNow());
    deliverPortLocked(now);  // without pacing the bytes are there at once
}

Micros VirtualDevice::portTick()
{
    std::lock_guard lock(mutex_);
    const Micros now = nowMicros();
    if (present_) pumpLocked(now);
    if (!present_ || usbOpen_) return kPortTickIdle;
    deliverPortLocked(now);
    // Next: the end of what is on its way in (a command's answer follows
    // its last byte), the end of what is on its way out (both in real
    // time), a board timer (on the board's clock).
    const Micros real = realNow();
    Micros wait = kPortTickIdle;
    if (const Micros t = std::min(port_.lastArrival(), port_.lastVisibleAt()); t != Micros::max())
        wait = std::min(wait, t - real);
    if (const Micros t = board_.nextEvent(); t != Micros::max()) wait = std::min(wait, t - now);
    return std::max(wait, Micros{0});
}

// --- tests and command line -----------------------------------------------------------

BoardState VirtualDevice::state()
{
    std::lock_guard lock(mutex_);
    pumpLocked(nowMicros());
    return board_.state();
}

std::vector<TranscriptEntry> VirtualDevice::transcript()
{
    std::lock_guard lock(mutex_);
    pumpLocked(nowMicros());
    const auto& t = board_.transcript();
    return {t.begin(), t.end()};
}

void VirtualDevice::clearTranscript()
{
    std::lock_guard lock(mutex_);
    board_.clearTranscript();
}

void VirtualDevice::setKnobs(const std::string& knobs)
{
    std::lock_guard lock(mutex_);
    board_.knobs() = parseKnobs(knobs, board_.knobs());
    line_.setPacing(board_.knobs().pacing);
    port_.setPacing(board_.knobs().pacing);
}

void VirtualDevice::withBoard(const std::function<void(Board&)>& fn)
{
    std::lock_guard lock(mutex_);
    pumpLocked(nowMicros());
    fn(board_);
    routeOutputLocked();
}

void VirtualDevice::unplug()
{
    {
        std::lock_guard lock(mutex_);
        pumpLocked(nowMicros());
        unplugLocked();
    }
    reapFaces();
}

void VirtualDevice::replug()
{
    {
        std::lock_guard lock(mutex_);
        if (present_) return;
        pumpLocked(nowMicros());
        present_ = true;
    }
    reapFaces();  // the old port's thread ends before the new one takes the link
    std::lock_guard lock(mutex_);
    startFaceLocked();
}

void VirtualDevice::powerCycle()
{
    std::lock_guard lock(mutex_);
    pumpLocked(nowMicros());
    board_.powerCycle();
}

std::string VirtualDevice::portPath() const { return portLink_; }

std::string VirtualDevice::terminalPath() const
{
    std::lock_guard lock(mutex_);
    return face_ ? face_->terminalPath() : std::string();
}

bool VirtualDevice::present() const
{
    std::lock_guard lock(mutex_);
    return present_;
}

bool VirtualDevice::usbOpen() const
{
    std::lock_guard lock(mutex_);
    return usbOpen_;
}

int VirtualDevice::probePort() const
{
    std::lock_guard lock(mutex_);
    if (!present_ || !face_) return ENOENT;
    if (usbOpen_) return EBUSY;
    return face_->probe();
}

// --- USB side ----------------------------------------------------------------------

FT_STATUS VirtualDevice::openUsb(std::uint64_t& generation)
{
    std::lock_guard lock(mutex_);
    if (!present_) return FT_DEVICE_NOT_FOUND;
    if (usbOpen_) return FT_DEVICE_NOT_OPENED;  // in use
    pumpLocked(nowMicros());
    usbOpen_ = true;
    baud_ = 9600;
    wordLength_ = 8;
    stopBits_ = 0;
    parity_ = 0;
    readTimeoutMs_ = 0;
    line_.clear();
    port_.clear();
    line_.setBaudRate(baud_);
    line_.setLatency(Micros{16000});
    signalledVisible_ = 0;
    if (face_) face_->flush();
    generation = generation_;
    return FT_OK;
}

FT_STATUS VirtualDevice::closeUsb(std::uint64_t gen)
{
    std::lock_guard lock(mutex_);
    if (!validLocked(gen)) return FT_IO_ERROR;
    pumpLocked(nowMicros());
    usbOpen_ = false;
    line_.clear();
    port_.clear();
    event_ = nullptr;
    eventMask_ = 0;
    ++generation_;  // the handle is spent
    if (face_) face_->flush();
    return FT_OK;
}

FT_STATUS VirtualDevice::resetUsb(std::uint64_t gen)
{
    std::lock_guard lock(mutex_);
    if (!validLocked(gen)) return FT_IO_ERROR;
    const Micros now = nowMicros();
    pumpLocked(now);
    line_.purgeReceive(now);
    line_.purgeTransmit(now);
    return FT_OK;
}

FT_STATUS VirtualDevice::setBaudRate(std::uint64_t gen, std::uint32_t baud)
{
    std::lock_guard lock(mutex_);
    if (!validLocked(gen)) return FT_IO_ERROR;
    if (baud < 183 || baud > 3000000) return FT_INVALID_BAUD_RATE;
    pumpLocked(nowMicros());
    baud_ = baud;
    line_.setBaudRate(baud);
    return FT_OK;
}

FT_STATUS VirtualDevice::setDataCharacteristics(std::uint64_t gen, std::uint8_t wordLength, std::uint8_t stopBits,
                                                std::uint8_t parity)
{
    std::lock_guard lock(mutex_);
    if (!validLocked(gen)) return FT_IO_ERROR;
    if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4)
        return FT_INVALID_PARAMETER;
    pumpLocked(nowMicros());
    wordLength_ = wordLength;
    stopBits_ = stopBits;
    parity_ = parity;
    return FT_OK;
}

FT_STATUS VirtualDevice::setFlowControl(std::uint64_t gen, std::uint16_t flow)
{
    std::lock_guard lock(mutex_);
    if (!validLocked(gen)) return FT_IO_ERROR;
    if (flow != 0 && flow != 0x100 && flow != 0x200 && flow != 0x400) return FT_INVALID_PARAMETER;
    return FT_OK;  // the board raises no handshake lines: any mode lets bytes through
}

FT_STATUS VirtualDevice::setLatency(std::uint64_t gen, std::uint8_t ms)
{
    std::lock_guard lock(mutex_);
    if (!validLocked(gen)) return FT_IO_ERROR;
    if (ms < 1) return FT_INVALID_PARAMETER;
    pumpLocked(nowMicros());
    line_.setLatency(Micros{std::int64_t{ms} * 1000});
    return FT_OK;
}

FT_STATUS VirtualDevice::setTimeouts(std::uint64_t gen, std::uint32_t readMs, std::uint32_t)
{
    std::lock_guard lock(mutex_);
    if (!validLocked(gen)) return FT_IO_ERROR;
    readTimeoutMs_ = readMs;
    return FT_OK;
}

FT_STATUS VirtualDevice::read(std::uint64_t gen, void* buffer, std::uint32_t toRead, std::uint32_t* read)
{
    std::unique_lock lock(mutex_);
    if (!validLocked(gen)) return FT_IO_ERROR;
    if (!buffer || !read) return FT_INVALID_PARAMETER;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const Micros deadline = nowMicros() + Micros{std::int64_t{readTimeoutMs_} * 1000};
    std::uint32_t got = 0;
    for (;;) {
        const Micros now = nowMicros();
        pumpLocked(now);
        if (!validLocked(gen)) return FT_IO_ERROR;
        got += static_cast<std::uint32_t>(line_.read(out + got, toRead - got, now));
        if (got == toRead || now >= deadline) break;
        const Micros wake = std::min(deadline, nextReadableLocked(now));
        lock.unlock();
        clock_.sleepForMicros(wake - now);
        lock.lock();
        if (!validLocked(gen)) return FT_IO_ERROR;
    }
    signalledVisible_ = signalledVisible_ > got ? signalledVisible_ - got : 0;
    *read = got;
    return FT_OK;
}

Micros VirtualDevice::nextReadableLocked(Micros now) const
{
    // Bytes on their way to the host become readable at a known time. A
    // board timer may make the board send more, readable no sooner than
    // soonestToHost() after it. What the host wrote is answered after its
    // last byte (the host waits for the answer to what it sent), so the
    // board takes the bytes in flight in one go when the last arrives,
    // each at its own time; an answer to bytes in the middle would show up
    // to kReadWakeCap late. The cap also lets a change from outside (an
    // unplug) show soon.
    const auto after = [&](Micros event) { return event == Micros::max() ? event : event + line_.soonestToHost(); };
    return std::min({line_.nextVisibleAt(), after(board_.nextEvent()), after(line_.lastArrival()),
                     now + kReadWakeCap});
}

FT_STATUS VirtualDevice::write(std::uint64_t gen, const void* buffer, std::uint32_t toWrite, std::uint32_t* written)
{
    std::lock_guard lock(mutex_);
    if (!validLocked(gen)) return FT_IO_ERROR;
    if ((!buffer && toWrite > 0) || !written) return FT_INVALID_PARAMETER;
    const Micros now = nowMicros();
    pumpLocked(now);
    line_.hostWrite(static_cast<const std::uint8_t*>(buffer), toWrite, now);
    pumpLocked(now);  // without pacing the bytes are there at once
    *written = toWrite;
    return FT_OK;
}

FT_STATUS VirtualDevice::purge(std::uint64_t gen, std::uint32_t mask)
{
    std::lock_guard lock(mutex_);
    if (!validLocked(gen)) return FT_IO_ERROR;
    if (mask & ~(FT_PURGE_RX | FT_PURGE_TX)) return FT_INVALID_PARAMETER;
    const Micros now = nowMicros();
    pumpLocked(now);
    if (mask & FT_PURGE_RX) {
        line_.purgeReceive(now);
        signalledVisible_ = line_.visible(now);
    }
    if (mask & FT_PURGE_TX) line_.purgeTransmit(now);
    return FT_OK;
}

FT_STATUS VirtualDevice::queueStatus(std::uint64_t gen, std::uint32_t* rxBytes)
{
    std::lock_guard lock(mutex_);
    if (!validLocked(gen)) return FT_IO_ERROR;
    if (!rxBytes) return FT_INVALID_PARAMETER;
    const Micros now = nowMicros();
    pumpLocked(now);
    if (!validLocked(gen)) return FT_IO_ERROR;
    *rxBytes = static_cast<std::uint32_t>(line_.visible(now));
    return FT_OK;
}

FT_STATUS VirtualDevice::status(std::uint64_t gen, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                                std::uint32_t* eventWord)
{
    std::lock_guard lock(mutex_);
    if (!validLocked(gen)) return FT_IO_ERROR;
    if (!rxBytes || !txBytes || !eventWord) return FT_INVALID_PARAMETER;
    const Micros now = nowMicros();
    pumpLocked(now);
    if (!validLocked(gen)) return FT_IO_ERROR;
    *rxBytes = static_cast<std::uint32_t>(line_.visible(now));
    *txBytes = static_cast<std::uint32_t>(line_.txPending(now));
    *eventWord = *rxBytes > 0 ? static_cast<std::uint32_t>(FT_EVENT_RXCHAR) : 0u;
    return FT_OK;
}

FT_STATUS VirtualDevice::modemStatus(std::uint64_t gen, std::uint32_t* status)
{
    std::lock_guard lock(mutex_);
    if (!validLocked(gen)) return FT_IO_ERROR;
    if (!status) return FT_INVALID_PARAMETER;
    *status = 0x30;  // the powered board holds CTS and DSR
    return FT_OK;
}

FT_STATUS VirtualDevice::setModemLine(std::uint64_t gen, bool dtr, bool value)
{
    std::lock_guard lock(mutex_);
    if (!validLocked(gen)) return FT_IO_ERROR;
    (dtr ? dtr_ : rts_) = value;  // not wired to anything on the board
    return FT_OK;
}

FT_STATUS VirtualDevice::setEventNotification(std::uint64_t gen, std::uint32_t mask, platform::EventObject* event)
{
    std::lock_guard lock(mutex_);
    if (!validLocked(gen)) return FT_IO_ERROR;
    eventMask_ = event ? mask : 0;
    event_ = event;
    signalledVisible_ = line_.visible(nowMicros());
    return FT_OK;
}

}  // namespace sim
