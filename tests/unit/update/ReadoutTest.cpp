// Board readout, the post-connection steps, the snapshot and the user name.
#include "UpdaterFixture.h"

#include "platform/Errors.h"

#include <map>
#include <vector>

namespace updatetest {
namespace {

// Drives the updater against a simulated QV7 and checks what it makes of the replies to its
// numbered queries. A test changes the map of canned replies or installs its own answer function,
// runs the readout, the post-connection steps or the user-name write, then compares form fields,
// updater state, console lines and the commands the board received. Tests needing a live board
// call connect() first, and change replies only afterwards, so that the connection itself runs on
// the fixture's defaults. A custom answer function replaces the map lookup, so those that need the
// other queries answered look them up in the map themselves.
class ReadoutTest : public UpdaterTest {
protected:
    // The proceed flag must be on as well as the connection up: with it off, readBoardInfo sends
    // nothing beyond the liveness query 253.
    void connect()
    {
        attachCable(7);
        updater_->configReady = true;
        updater_->connectDevice();
        ASSERT_TRUE(com_->Connected);
        updater_->setProceed(true);
    }
};

TEST_F(ReadoutTest, FieldsAndSummaryFromTheBoardsReplies)
{
    connect();
    updater_->afterReadout();

    EXPECT_DOUBLE_EQ(updater_->BoardFirmwareVersion, 4.1);
    EXPECT_EQ(updater_->BoardFirmwareName, "QV7 Standard");
    EXPECT_EQ(form_.firmwareVersion.get(), "4.1");
    EXPECT_EQ(form_.fpgaVersion.get(), "2025-06-01");
    EXPECT_EQ(form_.serialNumber.get(), "4711");
    EXPECT_EQ(form_.editUserName.get(), "Organist");
    EXPECT_EQ(updater_->BoardUserName, "Organist");
    EXPECT_FALSE(form_.setUserNameVisible.get());
    EXPECT_EQ(form_.scanCoreIndex.get(), 1);
    EXPECT_EQ(updater_->ScanVersion, "M2");
    EXPECT_EQ(form_.deviceView.get(), "Connected");
    // The summary is the last thing afterReadout prints, so it is taken from the end of the
    // console: one blank line and five fields.
    const std::vector<std::string> summary(console().end() - 6, console().end());
    EXPECT_EQ(summary, (std::vector<std::string>{"", "Customer Name: Organist", "Serial Number: 4711",
                                                 "Firmware Version: QV7 Standard #4.1", "FPGA Version: #2025-06-01",
                                                 "Scan Version: MIDI input #M2"}));
}

TEST_F(ReadoutTest, SnapshotEndsWithTheReadoutAndHoldsNoSummary)
{
    connect();
    updater_->addLine("before readout");
    updater_->afterReadout();
    const std::string snapshot = readFile(appDir() + "qv7_board_info.txt");
    EXPECT_NE(snapshot.find("before readout\r\n"), std::string::npos);
    EXPECT_EQ(snapshot.find("Customer Name:"), std::string::npos);
    // The file must equal the start of the console text byte for byte. Since the summary is absent
    // from it, it was written before the summary was printed. A file longer than the console would
    // fail too, because substr then returns the shorter text.
    EXPECT_EQ(snapshot, form_.console.text().substr(0, snapshot.size()));
}

// Versions and what the connection makes of them.
struct VersionCase {
    const char* name;
    // Reply to the version query 254. An empty string stands for a board that stays silent on it.
    const char* reply254;
    // Text expected in the form, which is the converted number and not the board's spelling: 4.0
    // shows as "4".
    const char* shown;
    bool warns36, warnsDefaults, accepted;
};

class VersionTest : public ReadoutTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, WarningsAndAcceptance)
{
    const auto& c = GetParam();
    connect();
    if (*c.reply254) replies["254?"] = c.reply254;
    else replies.erase("254?");
    // postConnectionSteps parses the configuration; one that holds nothing would keep Update off.
    form_.editorLines.set({"firmware_name=x", "firmware_version=4.2"});

    const bool accepted = updater_->postConnectionSteps();
    EXPECT_EQ(form_.firmwareVersion.get(), c.shown);
    EXPECT_EQ(says("##### Warning: Firmware version below #3.6x, some functions may not work"), c.warns36);
    EXPECT_EQ(says("##### Warning: Restore Defaults may cause problems!"), c.warnsDefaults);
    EXPECT_EQ(accepted, c.accepted);
    // A version that could not be read is not refused as a version: the
    // identity could not be read (exit 9 on the command line).
    const bool refused = !c.accepted && *c.reply254;
    EXPECT_EQ(says("##### Error: This updater only supports FW #3.5 and up!"), refused);
    EXPECT_EQ(says("##### Error: QV7's identity could not be read: no reply to query 254 (firmware version)"),
              !*c.reply254);
    EXPECT_EQ(updater_->proceed(), c.accepted);
    EXPECT_EQ(tally_.count(), refused ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTest,
    ::testing::Values(VersionCase{"V355", "254=3.55 [V3.55, QV7]", "3.55", true, true, true},
                      VersionCase{"V34", "254=3.4 [V3.4, QV7]", "3.4", true, true, false},
                      VersionCase{"V385", "254=3.85 [V3.85, QV7]", "3.85", false, true, true},
                      VersionCase{"V39", "254=3.9 [V3.9, QV7]", "3.9", false, true, true},
                      VersionCase{"V391", "254=3.91 [V3.91, QV7]", "3.91", false, false, true},
                      VersionCase{"V4", "254=4.0 [V4.0, QV7]", "4", false, false, true},
                      VersionCase{"TimedOut", "", "?", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A query without any reply, twice, is absent: nothing shown (never a piece
// of "-9999"), the serial taken from the chip and named, the version "?".
TEST_F(ReadoutTest, ASilentFieldIsAskedTwiceAndIsAbsent)
{
    connect();
    answer = [](const std::string& line) -> std::string { return line == "253?" ? "253=1\r" : ""; };
    updater_->readBoardInfo();
    EXPECT_EQ(updater_->BoardFirmwareVersion, -9999);
    for (const char* query : {"254?", "3?", "9952?", "9990?", "9900?"}) EXPECT_EQ(receivedCount(query), 2) << query;
    EXPECT_EQ(form_.firmwareVersion.get(), "?");
    EXPECT_EQ(form_.serialNumber.get(), "QV7A0001");
    EXPECT_EQ(updater_->identity.serial.how, update::FieldHow::Fallback);
    EXPECT_EQ(form_.fpgaVersion.get(), "");
    EXPECT_EQ(form_.editUserName.get(), "");
    EXPECT_EQ(updater_->identity.userName.how, update::FieldHow::Absent);
    EXPECT_EQ(updater_->ScanVersion, "");
    EXPECT_EQ(form_.scanCoreIndex.get(), -1);
    EXPECT_TRUE(says("QV7 gives no reply to query 9900 (scan core)"));
    EXPECT_TRUE(says("##### Warning: QV7's serial number could not be read (no reply); its backups are named after "
                     "the chip's serial QV7A0001"));
    EXPECT_FALSE(updater_->identityReadable());
    EXPECT_EQ(updater_->identityProblem(), "no reply to query 254 (firmware version)");
}

// Only the version must be readable; any other silent field is absent and
// the identity is still good for an update.
TEST_F(ReadoutTest, ABoardWithoutScanCoreOrUserNameQueriesIsReadable)
{
    connect();
    replies.erase("9900?");
    replies.erase("9990?");
    updater_->readBoardInfo();
    EXPECT_TRUE(updater_->identityReadable());
    EXPECT_EQ(tally_.count(), 0);
    for (const std::string& line : console()) EXPECT_NE(line.rfind("#####", 0), 0u) << line;
}

// One flipped bit on the line shows as a disagreement: the value is read
// until two replies agree, and one that never agrees shows "?".
TEST_F(ReadoutTest, AValueIsTakenWhenTwoRepliesAgree)
{
    connect();
    std::map<std::string, std::vector<std::string>> sequences = {
        {"9952?", {"9952=4715", "9952=4711", "9952=4711"}},          // one flipped digit, then two agreeing
        {"9990?", {"9990=1 [User = Pder]", "9990=1 [User = Peter]", "9990=1 [User = Pdter]",
                   "9990=1 [User = Peter]"}},                          // agreement on the fourth read
        {"3?", {"3=[ 2025-06-01]", "3=[ 2025-06-02]", "3=[ 2025-06-03]", "3=[ 2025-06-04]"}},  // never
        // The same reply, once with a board's trailing padding: they agree.
        {"254?", {"254=4.15 [V4.15, QV7 Standard]  ", "254=4.15 [V4.15, QV7 Standard]"}},
    };
    answer = [&](const std::string& line) -> std::string {
        if (auto it = sequences.find(line); it != sequences.end() && !it->second.empty()) {
            const std::string reply = it->second.front();
            it->second.erase(it->second.begin());
            return reply + "\r";
        }
        const auto it = replies.find(line);
        return it == replies.end() ? std::string{} : it->second + "\r";
    };
    updater_->readBoardInfo();
    EXPECT_EQ(form_.serialNumber.get(), "4711");
    EXPECT_EQ(form_.editUserName.get(), "Peter");
    EXPECT_EQ(form_.firmwareVersion.get(), "4.15");
    EXPECT_FALSE(says("(firmware version)"));
    EXPECT_EQ(form_.fpgaVersion.get(), "?");
    EXPECT_TRUE(says("##### Warning: QV7's replies to query 3 (FPGA version) could not be read (replies not "
                     "readable or not agreeing: 2025-06-01, 2025-06-02, 2025-06-03, 2025-06-04)"));
    EXPECT_TRUE(updater_->identityReadable());  // the FPGA version decides nothing that is sent
}

// A user name whose replies never agree is noise: no name could be carried
// over a controller update, so the identity is not good enough for one.
TEST_F(ReadoutTest, AUserNameThatNeverAgreesKeepsTheIdentityFromAnUpdate)
{
    connect();
    int n = 0;
    answer = [&](const std::string& line) -> std::string {
        if (line == "9990?") return "9990=1 [User = Organ" + std::to_string(++n) + "]\r";
        const auto it = replies.find(line);
        return it == replies.end() ? std::string{} : it->second + "\r";
    };
    updater_->readBoardInfo();
    EXPECT_EQ(form_.editUserName.get(), "?");
    EXPECT_FALSE(updater_->identityReadable());
    EXPECT_EQ(updater_->identityProblem(), "the user name's replies could not be read");
}

// Agreement is on the fields: a tail that changes from reply to reply, a
// suffix, or a value given alone do not stop it.
TEST_F(ReadoutTest, FieldsAgreeWhateverTheRestOfTheReplySays)
{
    connect();
    int tick = 0;
    answer = [&](const std::string& line) -> std::string {
        if (line == "253?") return "253=1\r";
        const auto it = replies.find(line);
        if (it == replies.end()) return {};
        if (line == "9952?") return "4711\r";  // the value alone
        return it->second + " t=" + std::to_string(++tick) + "\r";
    };
    updater_->readBoardInfo();
    EXPECT_EQ(form_.firmwareVersion.get(), "4.1");
    EXPECT_EQ(form_.serialNumber.get(), "4711");
    EXPECT_EQ(form_.editUserName.get(), "Organist");
    EXPECT_EQ(form_.scanCoreIndex.get(), 1);
    EXPECT_TRUE(updater_->identityReadable());
    for (const char* query : {"254?", "9952?", "9990?", "9900?"}) EXPECT_EQ(receivedCount(query), 2) << query;
}

// The name ends at the "]" after which only what follows a name stands: a
// name holding "]" comes back whole, a suffix is not part of it.
TEST_F(ReadoutTest, TheUserNameEndsWhereTheReplysOwnPartsBegin)
{
    struct Case {
        const char* reply;
        const char* name;
    } cases[] = {
        {"9990=1 [User = A]b[c]", "A]b[c"},
        {"9990=1 [User = Organ [west]]", "Organ [west]"},
        {"9990=1 [User = Nave Console] [OK]", "Nave Console"},
        {"9990=1 [User = Nave Console] t=17", "Nave Console"},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        replies["9990?"] = c.reply;
        updater_->readBoardInfo();
        EXPECT_EQ(form_.editUserName.get(), c.name);
        EXPECT_TRUE(updater_->identityReadable());
    }
}

// A serial that arrives unreadable is noise, never a runtime error: the
// chip's serial names the backups, and says so.
TEST_F(ReadoutTest, AnUnreadableSerialNumberGivesWayToTheChipsSerial)
{
    connect();
    replies["9952?"] = "9952=12AB";
    updater_->readBoardInfo();
    EXPECT_EQ(form_.serialNumber.get(), "QV7A0001");
    EXPECT_TRUE(says("##### Warning: QV7's serial number could not be read (replies not readable or not agreeing); "
                     "its backups are named after the chip's serial QV7A0001"));
    EXPECT_EQ(form_.deviceView.get(), "Connected");
    EXPECT_TRUE(updater_->identityReadable());
}

TEST_F(ReadoutTest, ProceedOffSkipsTheReadoutAfterTheLivenessTest)
{
    connect();
    updater_->setProceed(false);
    received.clear();
    updater_->readBoardInfo();
    EXPECT_EQ(received, (std::vector<std::string>{"253?"}));
}

TEST_F(ReadoutTest, SecondLivenessFailureStopsBeforeTheSerialNumber)
{
    connect();
    int liveness = 0;
    answer = [&](const std::string& line) -> std::string {
        // Answers only the first liveness query of this readout. The readout asks 253 again before
        // the serial number, so the FPGA version read in between is kept, while the serial field
        // shows "0" and not the "?" of an unanswered query.
        if (line == "253?") return ++liveness == 1 ? "253=1\r" : "";
        const auto it = replies.find(line);
        return it == replies.end() ? std::string{} : it->second + "\r";
    };
    updater_->readBoardInfo();
    EXPECT_EQ(receivedCount("9952?"), 0);
    EXPECT_EQ(form_.fpgaVersion.get(), "2025-06-01");
    EXPECT_EQ(form_.serialNumber.get(), "0");
}

TEST_F(ReadoutTest, ReplyFieldsCutByPosition)
{
    connect();
    // The name starts 8 characters after "[", past "[USER = ". With no "[" the position counts as
    // 0, so "9990=Organist" is cut from its 8th character: "ganist". The scan version is two
    // characters after "#", or after "[" if there is no "#", or from the start of the reply:
    // "[B5x]" gives "B5" and "9900=1" gives "99". A missing "]" lets the field run to the end.
    struct Case {
        const char* what;
        const char* reply9990;
        const char* reply9900;
        const char* user;
        const char* scanVersion;
    } cases[] = {
        {"no closing bracket", "9990=0 [USER = Fred", "9900=1 [#A7", "Fred", "A7"},
        {"no hash in scan text", "9990=0 [USER = Fred]", "9900=6 [B5x]", "Fred", "B5"},
        {"range ends before it starts", "9990=0 [US]", "9900=1 []", "", ""},
        {"no bracket at all", "9990=Organist", "9900=1", "ganist", "99"},
        // Positions count the board's 8-bit characters (Windows-1252 on the
        // line), not the bytes of their UTF-8 form.
        {"8-bit characters", "9990=0 [\xC4SER = J\xF6rg]", "9900=1 [Scan#\xE9\xFC]", "J\xC3\xB6rg",
         "\xC3\xA9\xC3\xBC"},
    };
    for (const auto& c : cases) {
        replies["9990?"] = c.reply9990;
        replies["9900?"] = c.reply9900;
        updater_->readBoardInfo();
        EXPECT_EQ(updater_->BoardUserName, c.user) << c.what;
        EXPECT_EQ(updater_->ScanVersion, c.scanVersion) << c.what;
    }
}

// At a readout that no parse follows, the restore-organ box is cleared when
// board and configuration versions are 0.1 or more apart (as decimals: 4.3
// and 4.2 are a tenth apart although their binary difference is a hair less).
TEST_F(ReadoutTest, RestoreOrganClearedOnlyWhenVersionsDifferByATenth)
{
    connect();
    updater_->settings.ConfigFirmwareVersion = 4.2;
    struct Case {
        const char* reply;
        bool kept;
    } cases[] = {{"254=4.15 [V4.15, QV7]", true}, {"254=4.0 [V4.0, QV7]", false}, {"254=4.3 [V4.3, QV7]", false},
                   {"254=4.11 [V4.11, QV7]", true}};
    for (const auto& c : cases) {
        // Ticked again for each case, because a readout may clear the box but the next case must
        // start from a set one. Against 4.2, version 4.15 is 0.05 away and 4.11 is 0.09 away, so
        // both keep it; 4.0 is 0.2 away and clears it.
        form_.restoreOrgan.set(true);
        replies["254?"] = c.reply;
        updater_->readBoardInfo();
        EXPECT_EQ(form_.restoreOrgan.get(), c.kept) << c.reply;
    }
}

TEST_F(ReadoutTest, AfterConnectionRestoreOrganShowsTheConfiguration)
{
    connect();
    form_.editorLines.set({"firmware_name=x", "firmware_version=4.2", "restore_organ=TRUE"});
    replies["254?"] = "254=4.0 [V4.0, QV7]";
    // Versions 4.0 and 4.2 are far enough apart for a bare readout to clear the box. The
    // configuration parsed in these steps says restore_organ=TRUE, and that setting is the one
    // left standing.
    EXPECT_TRUE(updater_->postConnectionSteps());
    EXPECT_TRUE(form_.restoreOrgan.get());
}

TEST_F(ReadoutTest, TypingTheOldNameBackHidesTheButton)
{
    connect();
    updater_->readBoardInfo();
    // Setting the field is enough to update the button: its visibility follows from comparing the
    // typed text with the name last read from the board.
    form_.editUserName.set("Organist 2");
    EXPECT_TRUE(form_.setUserNameVisible.get());
    EXPECT_EQ(form_.setUserNameCaption.get(), "Set New User Name");
    form_.editUserName.set("Organist");
    EXPECT_FALSE(form_.setUserNameVisible.get());
}

TEST_F(ReadoutTest, SendUserNameWritesItAndReadsTheBoardAgain)
{
    connect();
    updater_->readBoardInfo();
    answer = [&](const std::string& line) -> std::string {
        if (line.rfind("9990=\"", 0) == 0) replies["9990?"] = "9990=0 [USER = " + line.substr(6, line.size() - 8) + "]";
        const auto it = replies.find(line);
        return it == replies.end() ? std::string{} : it->second + "\r";
    };
    form_.editUserName.set("St. Anna");
    received.clear();
    updater_->sendUserName();

    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0], "wen=1!");
    EXPECT_EQ(received[1], "9990=\"St. Anna\"!");
    EXPECT_EQ(updater_->BoardUserName, "St. Anna");
    EXPECT_EQ(form_.editUserName.get(), "St. Anna");
    EXPECT_FALSE(form_.setUserNameVisible.get());
    // The summary of the readout, then the confirmation.
    ASSERT_GE(console().size(), 2u);
    EXPECT_EQ(console()[console().size() - 2], "Scan Version: MIDI input #M2");
    EXPECT_EQ(console().back(), "User name stored on QV7: St. Anna");

    EXPECT_TRUE(updater_->UserNameStored);

    // The name is judged by what query 9990 reads back, whatever the board
    // answers to the write itself.
    struct Case {
        std::string name;      // written
        std::string readBack;  // what the board reports afterwards
        bool stored;
        int writes;            // user-name lines sent
        std::string lastLine;  // console
    } cases[] = {
        {"St. Anna", "St. Anna   ", true, 1, "User name stored on QV7: St. Anna"},  // padding
        {"St. Anna Kirche", "St. Anna Ki", true, 1, "Scan Version: MIDI input #M2"},  // the board's capacity
        {"St. Anna Kirche", "ST. ANNA KIRCHE", true, 1, "Scan Version: MIDI input #M2"},  // the board's capitals
        {"St. Anna Kirche", "Organist", false, 2,
         "##### Error: User name not stored on QV7, it reads back as: \"Organist\""},
        {"St. Anna Kirche", "", false, 2, "##### Error: User name not stored on QV7, it reads back as: \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readBack);
        answer = [&](const std::string& line) -> std::string {
            if (line.rfind("9990=\"", 0) == 0) replies["9990?"] = "9990=0 [USER = " + c.readBack + "] OK";
            const auto it = replies.find(line);
            return it == replies.end() ? std::string{} : it->second + "\r";
        };
        replies["9990?"] = "9990=0 [USER = Organist]";
        updater_->readBoardInfo();
        form_.editUserName.set(c.name);
        received.clear();
        updater_->sendUserName();
        EXPECT_EQ(updater_->UserNameStored, c.stored);
        EXPECT_EQ(receivedCount("9990=\"" + c.name + "\"!"), c.writes);
        EXPECT_EQ(console().back(), c.lastLine);
    }
    EXPECT_TRUE(everSaid("##### Warning: QV7 keeps the user name its own way: \"St. Anna Ki\" for \"St. Anna Kirche\""));
    EXPECT_TRUE(everSaid("##### Warning: QV7 keeps the user name its own way: \"ST. ANNA KIRCHE\" for \"St. Anna Kirche\""));
}

TEST_F(ReadoutTest, SendUserNameWhileNotConnectedOnlyRemembersIt)
{
    // Without connect() there is no board to write to: the name goes into BoardUserName and no
    // byte reaches the cable.
    form_.editUserName.set("Fred");
    updater_->sendUserName();
    EXPECT_EQ(updater_->BoardUserName, "Fred");
    EXPECT_TRUE(fake_->writes().empty());
}

TEST_F(ReadoutTest, NamesThatWouldBreakTheCommandLineAreRefused)
{
    connect();
    updater_->readBoardInfo();
    // A quote would end the quoted name early, and a carriage return would end the command,
    // turning the rest into a second one such as 9980=0. The literal "\x7F" is split from "ed"
    // because e and d are hex digits and would join the escape. The last name is built with its
    // length, 3, since a plain literal would stop at the zero byte.
    for (const std::string& bad : {std::string("Fr\"ed"), std::string("Fred\r9980=0"), std::string("Fred\nx"),
                                  std::string("Fr\ted"), std::string("Fr\x7F" "ed"), std::string("a\0b", 3)}) {
        prompts_.boxes.clear();
        received.clear();
        form_.editUserName.set(bad);
        updater_->sendUserName();
        // Refusal comes before the write enable, so not even that is sent, and the board's name
        // stays as it was.
        EXPECT_TRUE(received.empty()) << bad;
        ASSERT_EQ(prompts_.boxes.size(), 1u) << bad;
        EXPECT_EQ(prompts_.boxes[0].kind, form::BoxKind::Error);
        EXPECT_EQ(updater_->BoardUserName, "Organist");
    }
    answer = [&](const std::string& line) -> std::string {
        if (line.rfind("9990=\"", 0) == 0) replies["9990?"] = "9990=0 [USER = " + line.substr(6, line.size() - 8) + "]";
        const auto it = replies.find(line);
        return it == replies.end() ? std::string{} : it->second + "\r";
    };
    form_.editUserName.set("Zoë Ørgel");  // non-ASCII letters are fine
    updater_->sendUserName();
    // The simulated board returns the Windows-1252 bytes it was sent, so this holds only if the
    // read-back is converted to UTF-8 before it is compared with the typed name.
    EXPECT_TRUE(updater_->UserNameStored);
    EXPECT_EQ(receivedCount("9990=\"Zo\xEB \xD8rgel\"!"), 1);  // Windows-1252 on the wire
}

}  // namespace
}  // namespace updatetest
