/*
 * Turns the bytes the board receives into commands or image blocks and answers them on the board's
 * own time line. onByte holds bytes back while an erase runs, and otherwise feeds the block
 * receiver during a transfer or the line buffer outside one. Parameter writes need a wen=1 just
 * before them, and erases and transfers need DFS=0 first. Anything that happens later is a
 * callback given to io_.after. The block receiver's callbacks compare a captured serial_ with the
 * current one, so raising serial_ cancels them without having to unschedule anything.
 */
#include "Firmware.h"

#include <charconv>

namespace sim {
namespace {

constexpr std::uint8_t SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18, CR = 0x0D;
constexpr std::size_t kFrameSize = 132;    // SOH, number, complement, 128 data, checksum
constexpr std::size_t kLineMax = 200;      // the firmware's line buffer
constexpr std::size_t kUartBuffer = 128;   // bytes kept while erasing
constexpr Micros kFrameTimeout{100000};    // a frame that stops half-way is dropped and NAKed
constexpr Micros kIdleTimeout{10000000};   // a transfer without frames is given up
constexpr Micros kSummaryDelay{20000};     // from the EOT's ACK to "DFX [<k> blocks]"

// At most six digits pass, so the largest number is 999999. Callers rely on this when they
// dereference integer() unchecked and cast the result to int.
bool allDigits(std::string_view s)
{
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The whole text must be a number: "-5" is accepted, "12x" and "+5" are not. Twelve characters fit
// a long long, and the narrower parameter ranges are checked in write().
std::optional<long long> integer(std::string_view s)
{
    long long v = 0;
    if (s.empty() || s.size() > 12) return std::nullopt;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// 9990 is listed because only its quoted form stores a name. handleLine takes that form first, so
// "9990=5!" ends up here and is refused.
bool isReadOnly(int n) { return n == 3 || n == 253 || n == 254 || n == 9900 || n == 9910 || n == 9952 || n == 9990; }

}  // namespace

void Firmware::boot(const FirmwareMarker& marker)
{
    marker_ = marker;
    ram_.clear();
    line_.clear();
    lineOverflow_ = false;
    writeEnabled_ = false;
    flashSession_ = false;
    busy_ = false;
    pending_.clear();
    transfer_ = Transfer{};
    // Raised rather than set to 0, so that a callback holding an older number cannot match again.
    ++serial_;
    out_.reset();
    reloadFpga();
}

void Firmware::reloadFpga()
{
    const Bytes& area = mem_.fpga.contents();
    // The status check comes first because it makes the header safe to dereference. The date is a
    // copy taken at load time, so 3? keeps reporting it after the area is erased, while 9910?
    // looks at the area itself.
    fpgaDate_ = fpgaStatus(area) == 0 ? parseFpgaHeader(area)->date : std::string();
}

void Firmware::onByte(std::uint8_t b)
{
    if (busy_) {
        // Bytes beyond the 128 kept are dropped without a reply; beginBusy replays the kept ones
        // when the erase is over.
        if (pending_.size() < kUartBuffer) pending_.push_back(b);
        return;
    }
    if (transfer_.active) onBlockByte(b);
    else onLineByte(b);
}

// --- line protocol --------------------------------------------------------------

void Firmware::onLineByte(std::uint8_t b)
{
    if (b == CR) {
        const std::string line = line_;
        const bool overflow = lineOverflow_;
        line_.clear();
        lineOverflow_ = false;
        // An overlong line is neither recorded nor run in its cut form. 200 characters still fit;
        // the 201st sets the flag.
        if (overflow) {
            reply("[overflow]");
            return;
        }
        handleLine(line);
        return;
    }
    if (b < 0x20) return;  // LF and other control bytes are not part of a command
    if (line_.size() >= kLineMax) lineOverflow_ = true;
    else line_ += static_cast<char>(b);
}

std::string Firmware::filled(std::string tmpl, const std::string& n, const std::string& v, const std::string& f)
{
    // The search resumes behind the inserted value, so a value containing its own key cannot loop.
    // {f} is filled last, which leaves a user name such as "{n}" as it is. "{n}={v}" with 1000 and
    // 5 gives "1000=5".
    for (const auto& [key, value] : {std::pair<std::string, const std::string*>{"{n}", &n}, {"{v}", &v}, {"{f}", &f}})
        for (auto at = tmpl.find(key); at != std::string::npos; at = tmpl.find(key, at + value->size()))
            tmpl.replace(at, key.size(), *value);
    return tmpl;
}

std::string Firmware::identity(int n, const std::string& v, const std::string& f) const
{
    return filled(io_.knobs().identityReply, std::to_string(n), v, f);
}

bool Firmware::absentNow(int n) const
{
    const BoardKnobs& k = io_.knobs();
    return k.isAbsent(n) || (mem_.startedByBootloader && k.isAbsentAfterBoot(n));
}

void Firmware::secondLineAfterWrite()
{
    const BoardKnobs& k = io_.knobs();
    if (k.secondLine.empty()) return;
    reply(k.secondLine, Micros{std::int64_t{k.secondLineMs} * 1000});
}

void Firmware::reply(const std::string& textIn, Micros late)
{
    BoardKnobs& k = io_.knobs();
    // A silent board leaves before the counters below, so suppressed replies use up neither the
    // tail count nor the garbage replies.
    if (k.silent) return;
    std::string text = textIn + k.replySuffix;
    if (k.changingTail) text += " t=" + std::to_string(++tail_);
    if (k.garbageReplies != 0) {
        // A positive count runs down to 0 and normal replies return; a negative one is never
        // changed and garbles every reply.
        if (k.garbageReplies > 0) --k.garbageReplies;
        static const char noise[] = "#%&*+/<>@^_~|";
        std::string junk;
        const std::size_t len = text.size() < 4 ? 4 : text.size();
        // The step 7 shares no factor with the 13 noise characters, so all of them appear before
        // one repeats. A 10-character text starts at index 10, then 4, then 11. The result depends
        // only on the length, which keeps runs repeatable.
        for (std::size_t i = 0; i < len; ++i) junk += noise[(i * 7 + text.size()) % (sizeof noise - 1)];
        out_.line(junk, late);
        return;
    }
    out_.line(text, late);
}

void Firmware::handleLine(const std::string& line)
{
    io_.record({TranscriptEntry::Kind::Line, {}, line, -1, -1, {}});
    // An empty line leaves before the write enable is cleared, so it may stand between wen=1 and
    // the write.
    if (line.empty()) return;
    if (line == "wen=1" || line == "wen=1!") {
        writeEnabled_ = true;
        reply(out_.acknowledged("wen=1"));
        return;
    }
    const bool enabled = writeEnabled_;
    // Even a query uses the enable up: wen=1, 1000?, 1000=5! ends in [locked].
    writeEnabled_ = false;  // a write enable covers the very next command only

    if (line == "9980=0" || line == "9980=0!") {
        io_.startBootloader();
        return;
    }
    const std::string_view l(line);
    if (l.back() == '?' && allDigits(l.substr(0, l.size() - 1))) {
        query(static_cast<int>(*integer(l.substr(0, l.size() - 1))));
        return;
    }
    if (l.back() == '!') {
        const std::string body = line.substr(0, line.size() - 1);
        // Flash commands are not given the write enable; flashCommand checks the flash session
        // instead.
        if (body.rfind("DFS=", 0) == 0 || body.rfind("DFE ", 0) == 0 || body.rfind("DFX ", 0) == 0 ||
            body.rfind("SFX ", 0) == 0) {
            flashCommand(line, body);
            return;
        }
        // Seven characters are the prefix of six plus a closing quote, so the opening quote cannot
        // count as both. 9990="Anna" has 11 characters, and the name is the 4 from position 6; an
        // empty name is allowed.
        if (body.size() >= 7 && body.rfind("9990=\"", 0) == 0 && body.back() == '"') {
            if (absentNow(9990)) return;
            if (!enabled) {
                reply("9990 [locked]");
                return;
            }
            std::string name = body.substr(6, body.size() - 7);
            if (io_.knobs().namesInCapitals)
                for (char& c : name)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            mem_.eeprom.setUserName(name, static_cast<std::size_t>(io_.knobs().nameCapacity));
            reply(out_.acknowledged("9990"));
            secondLineAfterWrite();
            return;
        }
        const auto eq = body.find('=');
        if (eq != std::string::npos && allDigits(std::string_view(body).substr(0, eq))) {
            const auto v = integer(std::string_view(body).substr(eq + 1));
            if (v) {
                write(static_cast<int>(*integer(std::string_view(body).substr(0, eq))), *v, enabled);
                return;
            }
        }
    }
    reply(line + " [error]");
}

std::string Firmware::userNameReply() const
{
    const BoardKnobs& k = io_.knobs();
    std::string name = mem_.eeprom.userName(static_cast<std::size_t>(k.nameCapacity));
    if (name.size() < static_cast<std::size_t>(k.namePad)) name.resize(static_cast<std::size_t>(k.namePad), k.namePadChar);
    return identity(9990, "1", "User = " + name);
}

void Firmware::query(int n)
{
    BoardKnobs& k = io_.knobs();
    if (absentNow(n)) return;
    Micros late{0};
    // The late knob counts only queries for its listed parameters. Its delay adds to the
    // slow-store delay below, which the numbers answered in the switch do not get.
    if (k.lateReplies > 0 && k.lateParams.contains(n)) {
        --k.lateReplies;
        late += Micros{std::int64_t{k.lateMs} * 1000};
    }
    const std::string ns = std::to_string(n);
    switch (n) {
    case 253: reply("253=1 [ready]", late); return;
    case 254: reply(identity(254, marker_.version, "FW " + marker_.version + ", " + marker_.name), late); return;
    case 3: reply(fpgaDate_.empty() ? identity(3, "0", "#") : identity(3, "1", "#" + fpgaDate_), late); return;
    case 9952: reply(identity(9952, std::to_string(mem_.serial), "serial"), late); return;
    case 9990: reply(userNameReply(), late); return;
    case 9910: reply(filled(k.paramReply, ns, std::to_string(fpgaStatus(mem_.fpga.contents())), ""), late); return;
    case 9900: {
        const int core = k.scanCore;
        const auto version = scanVersionOf(mem_.slots[static_cast<std::size_t>(core)].contents());
        const std::string c = std::to_string(core);
        reply(identity(9900, c, "Core " + c + " #" + version.value_or("--")), late);
        return;
    }
    default: break;
    }
    late += Micros{std::int64_t{k.replyDelayMs} * 1000};  // a slow parameter store
    if (Eeprom::paramOffset(n)) {
        reply(filled(k.paramReply, ns, std::to_string(mem_.eeprom.param(n)), ""), late);
        return;
    }
    // find() rather than [], so that reading a parameter never written answers 0 without adding it
    // to ramParams().
    const auto it = ram_.find(n);
    reply(filled(k.paramReply, ns, std::to_string(it == ram_.end() ? 0 : it->second), ""), late);
}

void Firmware::write(int n, long long v, bool enabled)
{
    if (absentNow(n)) return;
    const std::string echo = std::to_string(n) + "=" + std::to_string(v);
    if (!enabled) {
        reply(echo + " [locked]");
        return;
    }
    // 9980=0 never gets this far because handleLine starts the bootloader for it; other values for
    // 9980 are refused here.
    if (isReadOnly(n) || n == 9980) {
        reply(echo + " [read only]");
        return;
    }
    if (Eeprom::paramOffset(n)) {
        if (v < -32768 || v > 32767) {
            reply(echo + " [range]");
            return;
        }
        // The range check applies to the requested value, the clamp to what is stored. The reply
        // below repeats the requested value, so only a query shows that clamping took place.
        mem_.eeprom.setParam(n, static_cast<std::int16_t>(io_.knobs().clamped(n, v)));
    } else {
        if (v < INT32_MIN || v > INT32_MAX) {
            reply(echo + " [range]");
            return;
        }
        ram_[n] = static_cast<std::int32_t>(io_.knobs().clamped(n, v));
    }
    reply(out_.acknowledged(filled(io_.knobs().writeReply, std::to_string(n), std::to_string(v), "")));
    secondLineAfterWrite();
}

void Firmware::beginBusy(Micros duration, std::function<void()> done)
{
    busy_ = true;
    io_.after(duration, [this, done = std::move(done)] {
        // Cleared before the replay, or onByte would queue the bytes again. They are moved to a
        // local queue first because a replayed command may start another erase; the rest then goes
        // back into pending_ in order.
        busy_ = false;
        done();
        std::deque<std::uint8_t> queued;
        queued.swap(pending_);
        for (std::uint8_t b : queued) onByte(b);
    });
}

void Firmware::flashCommand(const std::string& line, const std::string& body)
{
    if (body == "DFS=0" || body == "DFS=1") {
        flashSession_ = body == "DFS=0";
        if (!flashSession_) reloadFpga();
        reply(out_.acknowledged(body));
        return;
    }
    if (body == "SFX 1=9") {
        reply(out_.acknowledged("SFX 1=9"));
        io_.after(Micros{std::int64_t{io_.knobs().storeMs} * 1000}, [this] {
            // Checked when the store time is over, not when the command arrives: an uninitialised
            // EEPROM gets the [OK] but no [stored] line.
            if (!mem_.eeprom.initialised()) return;
            mem_.factoryDefaults = mem_.eeprom;
            mem_.factoryStored = true;
            reply("SFX [stored]");
        });
        return;
    }
    // DFE 2=0 / DFE 1=<s> / DFX 0=0 / DFX 1=<s>
    int slot = -2;
    // -2 means not recognised, -1 the FPGA area, and 0 to 15 an image slot. "DFX 1=12" selects
    // slot 12; "DFX 1=16" stays at -2 and gets [error].
    const std::string args = body.substr(4);
    if ((body.rfind("DFE ", 0) == 0 && args == "2=0") || (body.rfind("DFX ", 0) == 0 && args == "0=0")) slot = -1;
    else if (args.rfind("1=", 0) == 0 && allDigits(std::string_view(args).substr(2))) {
        const long long s = *integer(std::string_view(args).substr(2));
        if (s >= 0 && s < kSlotCount) slot = static_cast<int>(s);
    }
    if (slot == -2) {
        reply(line + " [error]");
        return;
    }
    if (!flashSession_) {
        reply(body + " [busy]");  // the FPGA still runs from its flash: "DFS=0!" first
        return;
    }
    if (body.rfind("DFE ", 0) == 0) {
        const int ms = slot < 0 ? io_.knobs().fpgaEraseMs : io_.knobs().slotEraseMs;
        // The contents are gone at once; only the reply and the handling of further bytes wait for
        // the erase time.
        if (slot < 0) mem_.fpga.erase();
        else mem_.slots[static_cast<std::size_t>(slot)].erase();
        beginBusy(Micros{std::int64_t{ms} * 1000}, [this, body] { reply(body + " [erased]"); });
        return;
    }
    transfer_ = Transfer{};
    transfer_.active = true;
    transfer_.slot = slot;
    reply(body + " [ready]");
    armIdleTimeout();
}

std::string Firmware::target() const
{
    return transfer_.slot < 0 ? std::string("FPGA") : "slot " + std::to_string(transfer_.slot);
}

FlashArea& Firmware::area()
{
    return transfer_.slot < 0 ? mem_.fpga : mem_.slots[static_cast<std::size_t>(transfer_.slot)];
}

// --- block receiver ------------------------------------------------------------------

void Firmware::onBlockByte(std::uint8_t b)
{
    Transfer& t = transfer_;
    if (t.purging) {
        armPurgeTimeout();  // noise goes on: wait until the line is quiet
        return;
    }
    // EOT and CAN count only where a frame may start. Inside a frame the same values are ordinary
    // data.
    if (t.frame.empty()) {
        if (b == SOH) {
            t.frame.push_back(b);
            armFrameTimeout();
        } else if (b == EOT) {
            // Recorded before endTransfer, which resets the slot and the count used here.
            io_.record({TranscriptEntry::Kind::EndOfTransfer, {}, target(), t.stored, -1, {}});
            if (!io_.knobs().silent) out_.bytes(std::string(1, static_cast<char>(ACK)));
            endTransfer(true);
        } else if (b == CAN) {
            endTransfer(false);
        } else {
            // Noise where a frame should start: skip everything until the line
            // is quiet, then ask for the block again.
            t.purging = true;
            armPurgeTimeout();
        }
        return;
    }
    t.frame.push_back(b);
    if (t.frame.size() == kFrameSize) checkFrame();
}

void Firmware::answerBlock(std::uint8_t answer, const std::string& verdict, int number)
{
    TranscriptEntry e{TranscriptEntry::Kind::Block, {}, target(), transfer_.index, number, verdict};
    io_.record(std::move(e));
    if (!io_.knobs().silent) out_.bytes(std::string(1, static_cast<char>(answer)));
}

void Firmware::checkFrame()
{
    Transfer& t = transfer_;
    Bytes frame;
    // Empties the receive buffer before any of the returns below, so the next byte starts a new
    // frame whatever the verdict.
    frame.swap(t.frame);
    ++serial_;  // the frame's time-out is void now
    armIdleTimeout();
    const int number = frame[1];
    // Number and complement add up to 255, as in 5 and 250. The checksum below is the low byte of
    // the sum of the 128 data bytes.
    if (frame[1] + frame[2] != 255) return answerBlock(NAK, "NAK header", number);
    unsigned sum = 0;
    for (std::size_t i = 3; i < 131; ++i) sum += frame[i];
    if ((sum & 0xFF) != frame[131]) return answerBlock(NAK, "NAK checksum", number);

    if (number != (t.index & 0xFF)) {
        // A repeat of the previous block means its ACK was not understood, so it is acknowledged
        // without being programmed again. Numbers start at 0 and wrap: index 256 expects 0 and
        // takes 255 as the repeat. At index 0 there is no previous block.
        if (t.index > 0 && number == ((t.index - 1) & 0xFF)) return answerBlock(ACK, "ACK duplicate", number);
        return answerBlock(NAK, "NAK number", number);
    }
    BoardKnobs& k = io_.knobs();
    if (k.canAtBlock == t.index && k.canTimes != 0) {
        if (k.canTimes > 0) --k.canTimes;
        answerBlock(CAN, "CAN", number);
        endTransfer(false);
        return;
    }
    if (k.unplugAtBlock == t.index) {
        // Switched off before the cable is pulled, so it fires once. The block gets no answer and
        // is not stored.
        k.unplugAtBlock = -1;
        io_.record({TranscriptEntry::Kind::Block, {}, target(), t.index, number, "unplugged"});
        io_.pullCable();
        return;
    }
    if (k.nakFrames > 0) {
        --k.nakFrames;
        return answerBlock(NAK, "NAK refused", number);
    }
    // Block 3 goes to offset 384. A slot holds 1024 blocks, so index 1024 is refused and the
    // transfer ends.
    if (!area().program(static_cast<std::size_t>(t.index) * 128, frame.data() + 3, 128)) {
        answerBlock(CAN, "CAN full", number);
        endTransfer(false);
        return;
    }
    ++t.stored;
    // The block is stored and the index moves on although the sender gets a '?'. When it sends the
    // block again, the duplicate check answers with ACK.
    if (k.ackGarbage > 0) {
        --k.ackGarbage;
        answerBlock('?', "ACK lost", number);
    } else {
        answerBlock(ACK, "ACK", number);
    }
    ++t.index;
}

void Firmware::endTransfer(bool summary)
{
    const int stored = transfer_.stored;
    transfer_ = Transfer{};
    ++serial_;
    if (!summary) return;
    const std::uint32_t serial = serial_;
    const int lines = io_.knobs().eotLines;
    if (lines < 1) return;
    // The summary is dropped if serial_ has moved on in the 20 ms, for example because a frame of
    // a new transfer has begun.
    io_.after(kSummaryDelay, [this, serial, stored, lines] {
        if (serial != serial_) return;
        reply("DFX [" + std::to_string(stored) + " blocks]");
        if (lines < 2) return;
        io_.after(kSummaryDelay, [this, serial] {
            if (serial == serial_) reply("DFX [end]");
        });
    });
}

void Firmware::armFrameTimeout()
{
    // Also voids the idle time-out, which is why the callback arms it again. The 100 ms run from
    // the SOH and cover the whole frame, since later bytes do not renew them.
    const std::uint32_t serial = ++serial_;
    io_.after(kFrameTimeout, [this, serial] {
        if (serial != serial_ || !transfer_.active || transfer_.frame.empty()) return;
        const int number = transfer_.frame.size() > 1 ? transfer_.frame[1] : -1;
        transfer_.frame.clear();
        answerBlock(NAK, "NAK timeout", number);
        armIdleTimeout();
    });
}

void Firmware::armPurgeTimeout()
{
    // Each noise byte raises the number again, so only the timer of the last one takes effect,
    // after 100 ms of quiet.
    const std::uint32_t serial = ++serial_;
    io_.after(kFrameTimeout, [this, serial] {
        if (serial != serial_ || !transfer_.active) return;
        transfer_.purging = false;
        answerBlock(NAK, "NAK noise", -1);
        armIdleTimeout();
    });
}

void Firmware::armIdleTimeout()
{
    // Takes the current number without raising it, so the next SOH or noise byte cancels this
    // timer. If it does fire, blocks already programmed stay in the area and incoming bytes are
    // command lines again.
    const std::uint32_t serial = serial_;
    io_.after(kIdleTimeout, [this, serial] {
        if (serial != serial_ || !transfer_.active) return;
        transfer_ = Transfer{};
        ++serial_;
        reply("DFX [timeout]");
    });
}

}  // namespace sim
