// Board readout: what the board reports about itself, shown in the board
// fields, summarised on the console and saved as the board-info snapshot;
// and the user name, the one board value the user changes here.
#include "update/Qv7Updater.h"
#include "form/BoardWriting.h"
#include "release/UserName.h"

#include "platform/TextCodec.h"
#include "update/SettingsQuery.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace update {
namespace {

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

// The user name in a reply to query 9990: from the 8th character after the
// first "[" up to the last "]" (or the final character), so that a name
// holding "]" comes back whole.
std::string userNameOfReply(const std::string& reply)
{
    const std::string r = boardText(reply);
    const auto last = r.rfind(']');
    const long end = last == std::string::npos ? static_cast<long>(r.size()) : static_cast<long>(last) + 1;
    return shownText(characters(r, positionOf(r, '[') + 8, end - 1));
}

// Write enable, then the user-name line; the board's own answer to it is not
// judged (its wording is the firmware's), the read-back is.
void sendUserNameLine(board::qv7_com& com, const std::string& name)
{
    com.sendCommand("wen=1!", 200);
    com.sendCommand(release::userNameLine(name), 1000);
}

}  // namespace

std::optional<std::string> Qv7Updater::readUserNameBack()
{
    const std::string reply = env_.com.queryParam(9990, 200);
    if (reply == board::NoValue) return std::nullopt;
    return userNameOfReply(reply);
}

UserNameStore Qv7Updater::storeUserName(const std::string& name)
{
    const form::BoardWriting writing(env_.form);  // the name goes into the EEPROM
    UserNameStore store;
    for (int attempt = 0; attempt < 2; ++attempt) {
        sendUserNameLine(env_.com, name);
        store.onBoard = readUserNameBack();
        store.verdict = store.onBoard ? release::compareUserName(name, *store.onBoard) : release::NameReadBack::Different;
        if (store.verdict != release::NameReadBack::Different) break;
    }
    if (store.verdict == release::NameReadBack::CutAtCapacity)
        addLine("##### Warning: QV7 keeps only the first " + std::to_string(release::withoutNamePadding(*store.onBoard).size()) +
                " bytes of the user name: \"" + release::withoutNamePadding(*store.onBoard) + "\"");
    return store;
}

std::string Qv7Updater::readoutReply(int n, std::int64_t timeoutMs, const char* what)
{
    const AgreedReply r = readAgreedReply(env_.com, n, timeoutMs);
    if (r.status == AgreedReply::Status::Agreed) return r.reply;
    ReadoutComplete = false;
    // During an update a field left unknown makes the outcome minor at least.
    if (updateRunning_) env_.tally.addMinor(board::ErrorKind::SyncErr);
    addLine(r.status == AgreedReply::Status::Silent
                ? "##### Warning: QV7 did not answer query " + std::to_string(n) + " (" + what + ") in " +
                      std::to_string(kAgreeReads) + " attempts"
                : "##### Warning: QV7 answered query " + std::to_string(n) + " (" + what + ") differently " +
                      std::to_string(kAgreeReads) + " times");
    return {};
}

void Qv7Updater::readBoardInfo()
{
    auto& form = env_.form;
    ReadoutComplete = false;
    pingBoard(3);  // its answer is not used
    if (!proceed()) return;
    ReadoutComplete = true;

    // Each value is asked until two replies agree; one that never does shows
    // as "?" (never a piece of the time-out text) after a warning line.
    {
        const std::string reply = readoutReply(254, 500, "firmware version");
        BoardFirmwareVersion = reply.empty() ? kNoValue : board::qv7_com::floatOfReply(reply);
        const std::string r = boardText(reply);
        BoardFirmwareName = reply.empty() ? kUnknownField
                                          : shownText(characters(r, positionOf(r, ',') + 2, closingPosition(r) - 1));
    }
    {
        const std::string reply = readoutReply(3, 100, "FPGA version");
        const std::string r = boardText(reply);
        form.fpgaVersion.set(reply.empty() ? kUnknownField
                                           : shownText(characters(r, positionOf(r, '[') + 2, closingPosition(r) - 1)));
    }
    if (!pingBoard(10)) {
        ReadoutComplete = false;
        return;
    }

    {
        const std::string reply = readoutReply(9952, 200, "serial number");
        form.serialNumber.set(reply.empty() ? kUnknownField : std::to_string(board::qv7_com::intOfReply(reply)));
    }
    {
        const std::string reply = readoutReply(9990, 200, "user name");
        const std::string name = reply.empty() ? kUnknownField : userNameOfReply(reply);
        BoardUserName = name;  // first, so the edit's change finds no difference
        form.editUserName.set(name);
    }
    form.firmwareVersion.set(BoardFirmwareVersion == kNoValue ? kUnknownField : generalNumber(BoardFirmwareVersion));
    if (BoardFirmwareVersion < 3.56) addLine("##### Warning: Firmware version below #3.6x, some functions may not work");
    {
        const std::string reply = readoutReply(9900, 500, "scan core");
        const std::int32_t scanCore = reply.empty() ? -999 : board::qv7_com::intOfReply(reply);
        form.scanCoreIndex.set(scanCore >= 0 && scanCore < static_cast<std::int32_t>(form::kScanCoreEntries.size())
                                   ? static_cast<int>(scanCore)
                                   : -1);
        const std::string r = boardText(reply);
        const std::string inner = characters(r, positionOf(r, '[') + 1, closingPosition(r) - 1);
        const auto hash = inner.find('#');
        ScanVersion = reply.empty() ? kUnknownField
                                    : shownText(hash == std::string::npos ? inner.substr(0, 2) : inner.substr(hash + 1, 2));
    }
    form.deviceView.set("Connected");
    if (differByATenthOrMore(BoardFirmwareVersion, settings.ConfigFirmwareVersion)) form.restoreOrgan.set(false);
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
    afterReadout();
    parseConfiguration();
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
