// The settings backup file: its name, its lines read back by the
// configuration's parser, and which backup of a board is the newest.
#include "release/SettingsBackup.h"
#include "release/ConfigText.h"

#include "platform/Errors.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using release::SettingsBackup;

// Writes settings backups into a temporary folder of the test's own, reads them back, and checks
// the file name, the layout, how hand edits are detected, which files are refused and which backup
// counts as the newest. The fixture only names the folder and clears it; writeBackup makes it when
// needed, and tests that place their own files create it first. One fixed time feeds both the
// names and the timestamps, so the expected strings can be written out in full.
const release::WallTime kNow = release::WallTime{} + std::chrono::seconds{1797392947};  // 2026-12-16 03:49:07 UTC

class SettingsBackupFiles : public ::testing::Test {
protected:
    SettingsBackupFiles()
    {
        // The process id and the test's name together keep test processes that run side by side
        // out of each other's folder.
        dir_ = fs::temp_directory_path() / ("qv7_backup_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes what an earlier process with the same id may have left. The folder is not
        // created here, because some tests need it to be missing at first.
        fs::remove_all(dir_);
    }
    ~SettingsBackupFiles() override { fs::remove_all(dir_); }

    // The stream is a temporary, so it is closed and the text is on disk when this returns. An
    // existing file is replaced. The folder must exist already, since a failed open goes unnoticed
    // here.
    void file(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

    fs::path dir_;
};

TEST(SettingsBackup, NamesCarryTheSerialAndTheUtcTime)
{
    EXPECT_EQ(release::backupFileName("70412", kNow), "qv7-70412-20261216-034907.ini");
    // The slash and the blank each become an underscore, so a serial cannot add a folder level to
    // the path.
    EXPECT_EQ(release::backupFileName("7/0 4", kNow), "qv7-7_0_4-20261216-034907.ini");
    EXPECT_EQ(release::backupFileName("", kNow), "qv7-unknown-20261216-034907.ini");
    EXPECT_EQ(release::utcTimestamp(kNow), "2026-12-16T03:49:07Z");
}

TEST_F(SettingsBackupFiles, WhatIsWrittenIsReadBackByTheSameParser)
{
    SettingsBackup b;
    b.serial = "70412";
    b.firmwareVersion = "4.15";
    b.fpgaVersion = "2025-03-14";
    b.userName = "Joe \"B\" = Org\xC3\xA9 ";  // quotes, "=", UTF-8 and a trailing blank survive
    b.created = release::utcTimestamp(kNow);
    b.restorePresets = true;
    // The values need more than 16 bits of range: -999 does not fit an unsigned 16-bit number and
    // 65535 does not fit a signed one.
    b.values = {{429, 12}, {1000, -999}, {3127, 65535}};

    const std::string path = release::writeBackup(dir_.string(), b, kNow);
    EXPECT_EQ(path, (dir_ / "qv7-70412-20261216-034907.ini").string());
    // The file is read as raw bytes, so the byte order mark and the CR LF line ends can be checked
    // exactly.
    const auto bytes = platform::readFileBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");  // UTF-8 whatever the system's code page
    EXPECT_NE(text.find("\r\n[Parameters]=\r\n429=12\r\n1000=-999\r\n3127=65535\r\n[End]\r\n"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);  // no temporary file left

    SettingsBackup read = release::readBackup(path);
    EXPECT_EQ(read.serial, b.serial);
    EXPECT_EQ(read.firmwareVersion, b.firmwareVersion);
    EXPECT_EQ(read.fpgaVersion, b.fpgaVersion);
    EXPECT_EQ(read.userName, b.userName);
    EXPECT_EQ(read.created, b.created);
    // Only restorePresets was set before writing, so the two false flags around it show that the
    // three are stored separately.
    EXPECT_FALSE(read.restoreOrgan);
    EXPECT_TRUE(read.restorePresets);
    EXPECT_FALSE(read.restoreMidi);
    EXPECT_EQ(read.values, b.values);
    EXPECT_TRUE(read.restored.empty());

    // Marking changes the file in place: 03:49:07 plus 90 seconds gives 03:50:37, and the
    // parameter values must come through unchanged.
    release::markBackupRestored(path, kNow + std::chrono::seconds{90});
    read = release::readBackup(path);
    EXPECT_EQ(read.restored, "2026-12-16T03:50:37Z");
    EXPECT_EQ(read.values, b.values);
}

TEST_F(SettingsBackupFiles, AHandEditIsToldFromTheFileAsWritten)
{
    SettingsBackup b;
    b.serial = "70412";
    b.userName = "Chapel Organ";
    b.created = release::utcTimestamp(kNow);
    b.values = {{429, 12}, {1000, -999}};
    const std::string path = release::writeBackup(dir_.string(), b, kNow);
    const auto bytes = platform::readFileBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    // The digest line stands directly before the [Parameters]= line. This is an ASSERT because the
    // edits below search for that line in the text.
    ASSERT_NE(text.find("\r\nvalues_sha256=" + release::valuesDigest(b) + "\r\n[Parameters]=\r\n"), std::string::npos);
    EXPECT_FALSE(release::editedSinceWritten(release::readBackup(path)));

    // Each call starts again from the text as written, so edits do not add up. If the searched
    // text does not occur, find returns npos and replace throws, so a mistyped case fails instead
    // of passing unnoticed.
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        file("edited.ini", changed);
        return release::editedSinceWritten(release::readBackup((dir_ / "edited.ini").string()));
    };
    // A changed parameter, user name or serial is enough to count as an edit, so the digest covers
    // more than the parameter list.
    EXPECT_TRUE(edited("1000=-999", "1000=5"));
    EXPECT_TRUE(edited("user_name=Chapel Organ", "user_name=Chapel"));
    EXPECT_TRUE(edited("serial=70412", "serial=70413"));
    // A backup written before the line existed is taken as it is.
    EXPECT_FALSE(edited("values_sha256=", "x_values_sha256="));
    // The line itself is not a value: its letter case does not count.
    EXPECT_FALSE(edited("values_sha256=" + release::valuesDigest(b),
                        "values_sha256=" + release::asciiUpperCase(release::valuesDigest(b))));
}

TEST_F(SettingsBackupFiles, FilesThatAreNoBackupAreRefusedWithFileAndLine)
{
    fs::create_directories(dir_);
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"firmware_version=4.15\n[Parameters]=\n[End]\n", "is not a settings backup (no serial=)"},
        {"serial=1\n429=1\n[End]\n", "no [Parameters]= line"},
        {"serial=1\n[Parameters]=\n429=1\n", "is cut short (no [End] line)"},
        {"serial=1\n[Parameters]=\n429=1\n43O=2\n[End]\n", "line 4: \"43O=2\" is not a parameter number=value"},
        {"serial=1\n[Parameters]=\n429=\n[End]\n", "line 3: \"429=\""},
    };
    for (const auto& c : cases) {
        file("b.ini", c.text);
        try {
            release::readBackup((dir_ / "b.ini").string());
            // Reached only when readBackup returns normally, which means that a malformed file was
            // accepted.
            ADD_FAILURE() << c.text;
        } catch (const platform::ConversionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("b.ini"), std::string::npos) << e.what();
        }
    }
    // A missing file raises FileError, while unusable content raises ConversionError, so callers
    // can tell the two apart.
    EXPECT_THROW(release::readBackup((dir_ / "none.ini").string()), platform::FileError);
}

TEST_F(SettingsBackupFiles, TheNewestBackupOfASerialIsFoundByTheTimeInItsName)
{
    EXPECT_EQ(release::newestBackup(dir_.string(), "70412", false), "");  // no folder yet
    fs::create_directories(dir_);
    // The created value is no time at all, so the order can come only from the file names.
    const std::string body = "created=x\n[Parameters]=\n[End]\n";
    file("qv7-70412-20261130-235959.ini", "serial=70412\n" + body);
    file("qv7-70412-20261201-000000.ini", "serial=70412\n" + body);
    file("qv7-70412-20261201-000000-2.ini", "serial=70412\nrestored=y\n" + body);
    // This has the latest valid name for the serial but no readable content. It wins when any
    // backup will do, and drops out when only unused ones count.
    file("qv7-70412-20261202-000000.ini", "broken");
    // The serial 704120 begins with 70412, so comparing only the start of the name would pick this
    // later file for the wrong board.
    file("qv7-704120-20261231-000000.ini", "serial=704120\n" + body);
    // The date here has seven digits instead of eight, and the next file ends in .txt; neither may
    // be returned.
    file("qv7-70412-2026120-000000.ini", "serial=70412\n" + body);
    file("qv7-70412-20261231-000000.txt", "serial=70412\n" + body);

    const auto at = [&](const char* name) { return (dir_ / name).string(); };
    EXPECT_EQ(release::newestBackup(dir_.string(), "70412", false), at("qv7-70412-20261202-000000.ini"));
    // Unused only: the restored one and the unreadable one are passed over.
    EXPECT_EQ(release::newestBackup(dir_.string(), "70412", true), at("qv7-70412-20261201-000000.ini"));
    EXPECT_EQ(release::newestBackup(dir_.string(), "704120", true), at("qv7-704120-20261231-000000.ini"));
    EXPECT_EQ(release::newestBackup(dir_.string(), "99", false), "");
}

TEST_F(SettingsBackupFiles, AFolderThatCannotBeMadeIsAFileError)
{
    fs::create_directories(dir_);
    // A regular file stands where the parent folder would have to be, so creating the folder below
    // it must fail.
    file("plain", "x");
    SettingsBackup b;
    b.serial = "1";
    EXPECT_THROW(release::writeBackup((dir_ / "plain" / "backups").string(), b, kNow), platform::FileError);
}

}  // namespace
