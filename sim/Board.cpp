/*
 * Simulates the board as one time line on which either the firmware or the bootloader runs over
 * shared memories. advanceTo fires the timers that are due, and receive then passes a byte to
 * whichever program mode_ names; the programs act on the board through BoardIo calls such as send
 * and after. Each change of program raises epoch_, which makes the timers of the previous run
 * lapse.
 */
#include "Board.h"

namespace sim {

int BoardState::param(int n) const
{
    if (Eeprom::paramOffset(n)) return eeprom.param(n);
    const auto it = ramParams.find(n);
    return it == ramParams.end() ? 0 : it->second;
}

// firmware_ and bootloader_ get *this while now_, timers_ and output_ are not yet constructed, so
// their constructors must not call back into the board. boot() comes last because it searches the
// flash filled here.
Board::Board(const BoardKnobs& knobs, Micros start)
    : knobs_(knobs), firmware_(mem_, *this), bootloader_(mem_, *this), now_(start)
{
    mem_.serial = knobs_.boardSerial;
    if (!knobs_.noFirmware) {
        const Bytes fw = makeFirmwareImage(knobs_.firmwareVersion, knobs_.firmwareName, 24 * 1024, 0x4F57);
        std::copy(fw.begin(), fw.end(), mem_.flash.begin());
    }
    if (!knobs_.eepromBlank) mem_.eeprom = Eeprom::initialisedWith(knobs_.userName, usedBoardParam, static_cast<std::size_t>(knobs_.nameCapacity));
    Bytes fpga = makeFpgaImage(knobs_.fpgaDate, 64 * 1024, 0xF1);
    if (knobs_.fpgaCorrupt) fpga[fpga.size() / 2] ^= 0x5A;
    mem_.fpga.program(0, fpga.data(), fpga.size());
    const auto fill = [this](int slot, const Bytes& image) {
        mem_.slots[static_cast<std::size_t>(slot)].program(0, image.data(), image.size());
    };
    fill(knobs_.scanCore, makeScanCoreImage(knobs_.scanVersion, 12 * 1024, 0x5C));
    fill(10, makeSlotImage("dsp", "r6", 8 * 1024, 0xD5));
    fill(11, makeSlotImage("taper1", "1", 2 * 1024, 0x71));
    fill(15, makeSlotImage("fir", "3", 4 * 1024, 0xF7));
    boot();
}

void Board::boot()
{
    ++epoch_;
    const auto marker = findFirmwareMarker(mem_.flash, knobs_.bootSectionStart());
    if (marker) {
        mode_ = BoardState::Mode::Firmware;
        firmware_.boot(*marker);
    } else {
        mode_ = BoardState::Mode::Bootloader;
        bootloader_.reset();
    }
}

void Board::powerCycle()
{
    output_.clear();
    boot();
}

void Board::advanceTo(Micros t)
{
    while (!timers_.empty() && timers_.begin()->first.first <= t) {
        // Taken out before it runs, so the action can add timers freely; one that falls due by t
        // runs in this same call. With now_ at 100 and t at 500, a timer at 200 that calls
        // after(100) leads to another at 300, and now_ ends at 500.
        auto node = timers_.extract(timers_.begin());
        if (node.key().first > now_) now_ = node.key().first;
        // A timer set in an earlier epoch is discarded, though its time has still moved now_ on.
        if (node.mapped().first == epoch_) node.mapped().second();
    }
    if (t > now_) now_ = t;
}

void Board::receive(std::uint8_t b, Micros t)
{
    // Timers go first: one due by t may change mode_, so a byte arriving just as the firmware
    // starts reaches it instead of being dropped as Booting.
    advanceTo(t);
    switch (mode_) {
    case BoardState::Mode::Firmware:
        if (!knobs_.silent) firmware_.onByte(b);
        break;
    case BoardState::Mode::Bootloader: bootloader_.onByte(b); break;
    case BoardState::Mode::Booting: break;
    }
}

Micros Board::nextEvent() const { return timers_.empty() ? Micros::max() : timers_.begin()->first.first; }

std::vector<TimedByte> Board::takeOutput()
{
    std::vector<TimedByte> out;
    out.swap(output_);
    return out;
}

bool Board::takeUnplugRequest()
{
    const bool r = unplugRequest_;
    unplugRequest_ = false;
    return r;
}

void Board::send(std::string_view bytes)
{
    for (char c : bytes) output_.push_back({static_cast<std::uint8_t>(c), now_});
}

void Board::after(Micros delay, std::function<void()> action)
{
    // The sequence number keeps the keys unique and runs timers of equal time in the order they
    // were set; without it emplace would drop the second.
    timers_.emplace(std::make_pair(now_ + delay, ++timerSeq_), std::make_pair(epoch_, std::move(action)));
}

void Board::record(TranscriptEntry entry)
{
    entry.time = std::chrono::duration_cast<platform::Millis>(now_);
    transcript_.push_back(std::move(entry));
    if (transcript_.size() > kTranscriptLimit) transcript_.pop_front();
}

void Board::startBootloader()
{
    ++epoch_;
    mode_ = BoardState::Mode::Bootloader;
    bootloader_.reset();
}

void Board::leaveBootloader()
{
    // Raised before after() stores it with the timer. A power cycle during the wait raises it
    // again, and the delayed start then does nothing.
    ++epoch_;
    mode_ = BoardState::Mode::Booting;
    after(Micros{std::int64_t{knobs_.bootMs} * 1000}, [this] {
        if (knobs_.noBoot) {
            ++epoch_;
            mode_ = BoardState::Mode::Bootloader;
            bootloader_.reset();
            return;
        }
        mem_.startedByBootloader = true;
        boot();
    });
}

void Board::pullCable() { unplugRequest_ = true; }

BoardState Board::state() const
{
    BoardState s;
    s.mode = mode_;
    // Outside the firmware these fields stay empty, while flashVersion below is read from the
    // flash whatever the mode.
    if (mode_ == BoardState::Mode::Firmware) {
        s.firmwareVersion = firmware_.version();
        s.firmwareName = firmware_.name();
        s.fpgaDate = firmware_.loadedFpgaDate();
        s.ramParams = firmware_.ramParams();
    }
    if (const auto m = findFirmwareMarker(mem_.flash, knobs_.bootSectionStart())) s.flashVersion = m->version;
    s.userName = mem_.eeprom.userName(static_cast<std::size_t>(knobs_.nameCapacity));
    s.eepromInitialised = mem_.eeprom.initialised();
    s.eeprom = mem_.eeprom;
    s.fpgaStatus = fpgaStatus(mem_.fpga.contents());
    s.fpgaChecksum = mem_.fpga.checksum();
    s.fpgaSize = mem_.fpga.contents().size();
    for (int i = 0; i < kSlotCount; ++i) {
        const auto& slot = mem_.slots[static_cast<std::size_t>(i)];
        s.slots[static_cast<std::size_t>(i)] = {slot.contents().size(), slot.checksum()};
    }
    s.factoryDefaultsStored = mem_.factoryStored;
    s.factoryDefaults = mem_.factoryDefaults;
    s.boardSerial = mem_.serial;
    return s;
}

}  // namespace sim
