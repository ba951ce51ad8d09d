// Board readout: what the board reports about itself, shown in the board
// fields, summarised on the console and saved as the board-info snapshot;
// and the user name, the one board value the user changes here.
#include "update/Qv7Updater.h"
#include "form/BoardWriting.h"
#include "release/UserName.h"

#include "platform/TextCodec.h"
#include "board/ReplyReader.h"
#include "update/UserNameReply.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>

namespace update {
namespace {

// After a user-name write: how long the line must stay quiet before the
// read-back's query goes out.
constexpr std::int64_t kAfterWriteQuietMs = 20;

// Reply fields are cut by character positions of the board's own 8-bit
// text. Replies reach us as UTF-8, where a character may take several
// bytes, so the cutting is done on their Windows-1252 form and the field
// comes back as UTF-8.
std::string boardText(const std::string& replyUtf8) { return platform::utf8ToCp1252(replyUtf8); }
std::string shownText(const std::string& boardField) { return platform::cp1252ToUtf8(boardField); }

// 1-based position of the first `c`, 0 when there is none.
long positionOf(const std::string& s, char c)
{
    const auto p = s.find(c);
    return p == std::string::npos ? 0 : static_cast<long>(p) + 1;
}

// The position a field ends before: the first "]", or the last character
// (normally the reply's CR) when there is none.
long closingPosition(const std::string& s)
{
    const long bracket = positionOf(s, ']');
    return bracket != 0 ? bracket : static_cast<long>(s.size());
}

// Characters `from` to `to` (1-based, inclusive); empty when the range ends
// before it starts or starts beyond the end.
std::string characters(const std::string& s, long from, long to)
{
    const long size = static_cast<long>(s.size());
    if (from < 1) from = 1;
    if (to > size) to = size;
    if (from > size || to < from) return {};
    return s.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

// General number format: up to 15 significant digits, no trailing zeros,
// "." as decimal separator whatever the locale.
std::string generalNumber(double v)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 15);
    return std::string(buffer, r.ptr);
}

// The Restore Defaults warning applies below 3.9; the threshold has always
// been compared at a higher precision than the version, so a board that
// reports exactly 3.9 gets the warning too.
bool belowRestoreDefaultsLimit(double version) { return version <= 3.9; }

// Versions are decimal numbers: 4.3 and 4.2 are a tenth apart, although the
// difference of their binary values is a hair below 0.1.
bool differByATenthOrMore(double a, double b) { return std::fabs(a - b) >= 0.1 - 1e-9; }

// Write enable, then the user-name line; the board's own answer to it is not
// judged (its wording is the firmware's), the read-back is. A line the board
// sends after its answer ("stored") is taken off the line first, so that
// the read-back's reply is the reply to its own query.
void sendUserNameLine(board::qv7_com& com, const std::string& name)
{
    com.sendCommand("wen=1!", 200);
    com.sendCommand(release::userNameLine(name), 1000);
    for (int line = 0; line < 3; ++line)
        if (com.readLine(kAfterWriteQuietMs) == board::NoValue && !com.lastReplyHeardBytes()) break;
}

// The fields of a 9990 reply: the name (first cut) and the reply's form.
std::vector<std::optional<std::string>> nameFields(const std::string& reply)
{
    return {userNameOfReply(reply), nameReplyForm(reply)};
}

const char* howText(const board::FieldReading& f)
{
    return f.status == board::FieldReading::Status::Absent ? "no reply" : "replies not readable or not agreeing";
}

template <typename T>
IdentityField<T> fieldOf(const board::FieldReading& f, const std::function<T(const std::string&)>& convert)
{
    IdentityField<T> field;
    field.detail = f.detail;
    switch (f.status) {
    case board::FieldReading::Status::Agreed:
        field.how = FieldHow::Agreed;
        field.value = convert(f.text);
        break;
    case board::FieldReading::Status::Absent: field.how = FieldHow::Absent; break;
    case board::FieldReading::Status::Noise: field.how = FieldHow::Noise; break;
    }
    return field;
}

std::string same(const std::string& s) { return s; }

// A number of a reply as the reader reads it, in decimal; none when the
// reply carries none.
std::optional<std::string> intField(int n, const std::string& reply)
{
    const auto r = board::readIntReply(n, reply, true);
    if (r.kind != board::ReplyReading<std::int32_t>::Kind::Value) return std::nullopt;
    return std::to_string(r.value);
}

}  // namespace

std::optional<std::string> Qv7Updater::readUserNameBack()
{
    const auto fields = board::readAgreedFields(env_.com, 9990, 200, 2, nameFields);
    if (fields[0].status != board::FieldReading::Status::Agreed) return std::nullopt;
    return fields[0].text;
}

UserNameStore Qv7Updater::storeUserName(const std::string& name, const std::string& replyBefore)
{
    const form::BoardWriting writing(env_.form);  // the name goes into the EEPROM
    UserNameStore store;
    const std::string before = replyBefore.empty() ? std::string() : nameReplyForm(replyBefore);
    for (int attempt = 0; attempt < 2; ++attempt) {
        sendUserNameLine(env_.com, name);
        const auto fields = board::readAgreedFields(env_.com, 9990, 200, 2, nameFields);
        if (fields[0].status != board::FieldReading::Status::Agreed) {
            // No readable reply: written once more.
            store.onBoard.reset();
            store.verdict = release::NameReadBack::Different;
            continue;
        }
        store.onBoard = fields[0].text;
        // Carried: the board's reply reads as it did before the update.
        if (!before.empty() && fields[1].status == board::FieldReading::Status::Agreed && fields[1].text == before) {
            store.verdict = release::NameReadBack::Same;
            return store;
        }
        const NameVerdict verdict = judgeUserName(name, fields[0].text);
        if (verdict == NameVerdict::Same) {
            store.verdict = release::NameReadBack::Same;
            return store;
        }
        if (verdict == NameVerdict::Normalised) {
            // The board keeps names its own way: written once, a warning.
            store.verdict = release::NameReadBack::CutAtCapacity;
            addLine("##### Warning: QV7 keeps the user name its own way: \"" +
                    release::withoutNamePadding(fields[0].text) + "\" for \"" + name + "\"");
            return store;
        }
        store.verdict = release::NameReadBack::Different;
    }
    return store;
}

void Qv7Updater::noteIdentityField(const board::FieldReading& f, int n, const char* what)
{
    if (f.status == board::FieldReading::Status::Agreed) return;
    if (f.status == board::FieldReading::Status::Absent) {
        addLine("QV7 gives no reply to query " + std::to_string(n) + " (" + what + ")");
        return;
    }
    // During an update a field that arrived unreadable makes the outcome minor at least.
    if (updateRunning_) env_.tally.addMinor(board::ErrorKind::SyncErr);
    addLine("##### Warning: QV7's replies to query " + std::to_string(n) + " (" + what + ") could not be read (" +
            howText(f) + (f.detail.empty() ? std::string() : ": " + f.detail) + ")");
}

bool Qv7Updater::identityReadable() const
{
    return ReadoutComplete && identity.firmwareVersion.known() && identity.serial.known() &&
           identity.userName.how != FieldHow::Noise;
}

std::string Qv7Updater::identityProblem() const
{
    if (!identity.firmwareVersion.known())
        return identity.firmwareVersion.how == FieldHow::Absent ? "no reply to query 254 (firmware version)"
                                                                : "the firmware version's replies could not be read";
    if (!identity.complete) return "QV7 stopped answering during the readout";
    if (!identity.serial.known()) return "the serial number could not be read";
    if (identity.userName.how == FieldHow::Noise) return "the user name's replies could not be read";
    return {};
}

void Qv7Updater::readBoardInfo()
{
    auto& form = env_.form;
    auto& com = env_.com;
    ReadoutComplete = false;
    pingBoard(3);  // its answer is not used
    if (!proceed()) return;
    BoardIdentity id;

    // Each field is asked until two replies agree on it.
    {
        const auto fields = board::readAgreedFields(com, 254, 500, 2, [](const std::string& reply) {
            std::vector<std::optional<std::string>> f(2);
            const auto v = board::readFloatReply(254, reply, true);
            if (v.kind == board::ReplyReading<double>::Kind::Value) f[0] = generalNumber(v.value);
            const std::string r = boardText(reply);
            f[1] = shownText(characters(r, positionOf(r, ',') + 2, closingPosition(r) - 1));
            return f;
        });
        id.firmwareVersion = fieldOf<double>(fields[0], [](const std::string& t) {
            double v = 0;
            std::from_chars(t.data(), t.data() + t.size(), v);  // "." whatever the locale
            return v;
        });
        id.firmwareName = fieldOf<std::string>(fields[1], same);
        noteIdentityField(fields[0], 254, "firmware version");
    }
    {
        const auto fields = board::readAgreedFields(com, 3, 100, 1, [](const std::string& reply) {
            const std::string r = boardText(reply);
            return std::vector<std::optional<std::string>>{
                shownText(characters(r, positionOf(r, '[') + 2, closingPosition(r) - 1))};
        });
        id.fpgaVersion = fieldOf<std::string>(fields[0], same);
        noteIdentityField(fields[0], 3, "FPGA version");
    }
    const bool alive = pingBoard(10);
    if (alive) {
        id.complete = true;
        {
            const auto fields = board::readAgreedFields(com, 9952, 200, 1, [](const std::string& reply) {
                return std::vector<std::optional<std::string>>{intField(9952, reply)};
            });
            id.serial = fieldOf<std::string>(fields[0], same);
            if (!id.serial.known() && updateRunning_ && identity.serial.how == FieldHow::Agreed) {
                // Within an update the board is the one read at its start.
                id.serial = identity.serial;
                env_.tally.addMinor(board::ErrorKind::SyncErr);
                addLine(std::string("##### Warning: QV7's serial number could not be read (") + howText(fields[0]) +
                        "); keeping " + *id.serial.value + " read before");
            } else if (!id.serial.known() && DeviceIndex >= 0 && DeviceIndex < board::kTableSize &&
                       !com.SerialTable[static_cast<std::size_t>(DeviceIndex)].empty()) {
                id.serial.value = com.SerialTable[static_cast<std::size_t>(DeviceIndex)];
                id.serial.how = FieldHow::Fallback;
                addLine(std::string("##### Warning: QV7's serial number could not be read (") + howText(fields[0]) +
                        "); its backups are named after the chip's serial " + *id.serial.value);
            } else {
                noteIdentityField(fields[0], 9952, "serial number");
            }
        }
        {
            const auto fields = board::readAgreedFields(com, 9990, 200, 2, nameFields);
            id.userName = fieldOf<std::string>(fields[0], same);
            id.userNameReply = fieldOf<std::string>(fields[1], same);
            if (id.userName.known() && !id.userNameReply.known()) {
                // The name agreed, the reply's form not (a changing part inside
                // its brackets): the name alone is what can be compared.
                id.userNameReply.how = FieldHow::Noise;
            }
            noteIdentityField(fields[0], 9990, "user name");
        }
        {
            const auto fields = board::readAgreedFields(com, 9900, 500, 2, [](const std::string& reply) {
                std::vector<std::optional<std::string>> f(2);
                f[0] = intField(9900, reply);
                const std::string r = boardText(reply);
                const std::string inner = characters(r, positionOf(r, '[') + 1, closingPosition(r) - 1);
                const auto hash = inner.find('#');
                f[1] = shownText(hash == std::string::npos ? inner.substr(0, 2) : inner.substr(hash + 1, 2));
                return f;
            });
            id.scanCore = fieldOf<int>(fields[0], [](const std::string& t) { return std::stoi(t); });
            id.scanVersion = fieldOf<std::string>(fields[1], same);
            noteIdentityField(fields[0], 9900, "scan core");
        }
    }
    showIdentity(id);
    if (!alive) return;
    ReadoutComplete = true;
    if (id.firmwareVersion.known() && BoardFirmwareVersion < 3.56)
        addLine("##### Warning: Firmware version below #3.6x, some functions may not work");
    form.deviceView.set("Connected");
    if (differByATenthOrMore(BoardFirmwareVersion, settings.ConfigFirmwareVersion)) form.restoreOrgan.set(false);
}

void Qv7Updater::showIdentity(const BoardIdentity& id)
{
    auto& form = env_.form;
    identity = id;
    // What a field shows: its value; nothing for a query the board lacks; "?"
    // for one whose replies could not be read.
    const auto shown = [](const IdentityField<std::string>& f) {
        return f.known() ? *f.value : f.how == FieldHow::Absent ? std::string() : std::string(kUnknownField);
    };
    BoardFirmwareVersion = id.firmwareVersion.known() ? *id.firmwareVersion.value : kNoValue;
    BoardFirmwareName = shown(id.firmwareName);
    form.fpgaVersion.set(shown(id.fpgaVersion));
    if (!id.complete) return;
    form.serialNumber.set(id.serial.known() ? *id.serial.value : std::string(kUnknownField));
    const std::string name = shown(id.userName);
    BoardUserName = name;  // first, so the edit's change finds no difference
    form.editUserName.set(name);
    form.firmwareVersion.set(id.firmwareVersion.known() ? generalNumber(*id.firmwareVersion.value)
                                                        : std::string(kUnknownField));
    const int core = id.scanCore.known() ? *id.scanCore.value : -1;
    form.scanCoreIndex.set(core >= 0 && core < static_cast<int>(form::kScanCoreEntries.size()) ? core : -1);
    ScanVersion = shown(id.scanVersion);
}

void Qv7Updater::saveBoardInfo() { lastBoardInfoPath = saveConsoleAs("qv7_board_info.txt"); }

void Qv7Updater::showBoardSummary()
{
    const auto& form = env_.form;
    addLine("");
    addLine("Customer Name: " + form.editUserName.get());
    addLine("Serial Number: " + form.serialNumber.get());
    addLine("Firmware Version: " + BoardFirmwareName + " #" + form.firmwareVersion.get());
    addLine("FPGA Version: #" + form.fpgaVersion.get());
    addLine("Scan Version: " + form.scanCoreText() + " #" + ScanVersion);
}

void Qv7Updater::afterReadout()
{
    readBoardInfo();
    saveBoardInfo();
    env_.form.setUserNameVisible.set(false);
    showBoardSummary();
}

bool Qv7Updater::postConnectionSteps()
{
    identityUnreadable_ = false;
    afterReadout();
    parseConfiguration();
    // A version that could not be read is no version to refuse: nothing has
    // been sent, and nothing may be until it can be read.
    if (!identity.firmwareVersion.known()) {
        addLine("##### Error: QV7's identity could not be read: " + identityProblem());
        setProceed(false);
        identityUnreadable_ = true;
        return false;
    }
    if (belowRestoreDefaultsLimit(BoardFirmwareVersion)) addLine("##### Warning: Restore Defaults may cause problems!");
    if (BoardFirmwareVersion < 3.5) {
        addLine("##### Error: This updater only supports FW #3.5 and up!");
        env_.tally.add(board::ErrorKind::VersionErr);
        setProceed(false);
        return false;
    }
    return true;
}

void Qv7Updater::EditUserNameChange()
{
    auto& form = env_.form;
    if (form.editUserName.get() != BoardUserName) {
        form.setUserNameCaption.set("Set New User Name");
        form.setUserNameVisible.set(true);
    } else {
        form.setUserNameVisible.set(false);
    }
}

void Qv7Updater::sendUserName()
{
    const std::string name = env_.form.editUserName.get();
    // A name that would end or split the board's command line is never sent.
    if (const std::string problem = release::userNameProblem(name); !problem.empty()) {
        env_.prompts.messageBox(form::BoxKind::Error, form::BoxButtons::Ok, problem);
        return;
    }
    BoardUserName = name;
    UserNameStored = false;
    if (!env_.com.Connected) return;
    const UserNameStore store = storeUserName(name);
    afterReadout();
    UserNameStored = store.verdict != release::NameReadBack::Different;
    if (store.verdict == release::NameReadBack::Same) addLine("User name stored on QV7: " + name);
    else if (!UserNameStored)
        addLine("##### Error: User name not stored on QV7, it reads back as: " +
                (store.onBoard ? "\"" + *store.onBoard + "\"" : std::string("(no reply)")));
}

}  // namespace update
