// The release check on folders: the demo release passes, each variant of
// the shared table passes with its warnings, and each broken release of the
// shared table is reported with its file, line and problem.
#include "release/ReleaseCheck.h"

#include "sim/DemoRelease.h"
#include "tests/support/BrokenReleases.h"
#include "tests/support/ReleaseVariants.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Builds a complete demo release in a temporary folder, changes it and compares the report of the
// release check with what that change should cause. The fixture rebuilds the folder before each
// test, and tests that loop over changed folders call fresh() again for each case, so no change
// leaks into the next one. check() looks at the folder as it stands, so changes must be made
// before it. Two further tests do not use the folder's content: they cover the texts of single
// report items and the search for binary data in configuration lines.
class ReleaseCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart; tests within one
        // process use the folder in turn.
        dir_ = fs::temp_directory_path() / ("qv7_release_check_" + std::to_string(::getpid()));
        fresh();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The demo release with avrdude and its configuration in the folder.
    void fresh()
    {
        fs::remove_all(dir_);
        sim::DemoRelease::write(dir_.string());
        // A stream that is opened and dropped leaves an empty file. That is enough here: the check
        // passes with both files empty.
        std::ofstream(dir_ / "avrdude");
        std::ofstream(dir_ / "avrdude.conf");
    }
    release::ReleaseReport check() const
    {
        // The last two arguments are the paths of the system's avrdude and its configuration. None
        // are given here, so an avrdude installed on the test machine does not change the result.
        return release::checkReleaseFolder(dir_.string() + "/", "qv7_flash_config.ini", "", "");
    }

    fs::path dir_;
};

TEST_F(ReleaseCheck, TheDemoReleasePasses)
{
    const auto report = check();
    EXPECT_TRUE(report.ok());
    EXPECT_TRUE(report.configurationRead);
    for (const auto& item : report.items) EXPECT_TRUE(item.ok()) << item.text();
    EXPECT_EQ(report.items.front().text(), "OK: configuration qv7_flash_config.ini");
}

TEST_F(ReleaseCheck, EachVariantPassesWithItsWarnings)
{
    for (const auto& v : testsupport::releaseVariants()) {
        SCOPED_TRACE(v.name);
        fresh();
        v.change(dir_);
        const auto report = check();
        EXPECT_TRUE(report.ok()) << report.problems().front().text();
        const auto warnings = report.warnings();
        // The loop below uses one index for both lists, so a differing count must stop the test
        // here. The warnings must also come in the table's order.
        ASSERT_EQ(warnings.size(), v.warnings.size()) << (warnings.empty() ? "" : warnings.front().text());
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(warnings[i].text().rfind("Warning: ", 0), 0u);
            EXPECT_NE(warnings[i].text().find(v.warnings[i]), std::string::npos) << warnings[i].text();
        }
    }
}

TEST_F(ReleaseCheck, EachBrokenReleaseIsReportedWithFileAndLine)
{
    for (const auto& c : testsupport::brokenReleases()) {
        SCOPED_TRACE(c.name);
        fresh();
        c.breakIt(dir_);
        const auto report = check();
        EXPECT_FALSE(report.ok());
        const auto problems = report.problems();
        // One break may cause several problems, so one match is enough; file, line and words must
        // agree in the same item.
        const bool found = std::any_of(problems.begin(), problems.end(), [&](const release::ReleaseCheckItem& p) {
            return p.file == c.file && p.line == c.line && p.problem.find(c.words) != std::string::npos;
        });
        EXPECT_TRUE(found) << (problems.empty() ? std::string("no problem") : problems.front().text());
        // A configuration that cannot be read ends the check: nothing else can be looked at.
        if (std::string(c.name).rfind("configuration ", 0) == 0) {
            EXPECT_FALSE(report.configurationRead);
            EXPECT_EQ(report.items.size(), 1u);
        }
    }
}

TEST_F(ReleaseCheck, WithoutControllerFirmwareTheControllerFilesAndAvrdudeAreNotNeeded)
{
    testsupport::setKey(dir_, "avr_filename", "");
    fs::remove(dir_ / sim::DemoRelease::eepFile);
    fs::remove(dir_ / "avrdude");
    const auto report = check();
    EXPECT_TRUE(report.ok()) << report.problems().front().text();
}

TEST_F(ReleaseCheck, AvrdudeFromTheSystemCountsAndTheEepFollowsTheHexName)
{
    fs::remove(dir_ / "avrdude");
    fs::remove(dir_ / "avrdude.conf");
    const fs::path system = dir_ / "system";
    fs::create_directory(system);
    std::ofstream(system / "avrdude");
    std::ofstream(system / "avrdude.conf");
    // A HEX name without extension takes ".eep" appended.
    fs::rename(dir_ / sim::DemoRelease::hexFile, dir_ / "fw_hex");
    fs::rename(dir_ / sim::DemoRelease::eepFile, dir_ / "fw_hex.eep");
    testsupport::setKey(dir_, "avr_filename", "fw_hex");
    // Called directly, because check() passes no system paths. avrdude and its configuration are
    // gone from the release folder, so the check can pass only through the two in the system
    // folder.
    const auto report = release::checkReleaseFolder(dir_.string() + "/", "qv7_flash_config.ini",
                                                   (system / "avrdude").string(), (system / "avrdude.conf").string());
    EXPECT_TRUE(report.ok()) << report.problems().front().text();
    // The dot in "dir.v2" belongs to a folder and starts no extension, so ".eep" is appended. With
    // several dots in the file name the last one counts: "fw.1.hex" loses ".hex" alone.
    EXPECT_EQ(release::eepromFileFor("dir.v2/fw"), "dir.v2/fw.eep");
    EXPECT_EQ(release::eepromFileFor("fw.1.hex"), "fw.1.eep");
}

// The accented letter takes two bytes in UTF-8: the first name has four bytes but three characters
// and names no file, the second has six bytes and four characters and is looked for. "..\x" has
// exactly four characters, so its path is judged.
TEST_F(ReleaseCheck, FileNamesCountCharactersAndStayBelowTheReleaseFolder)
{
    // Three characters or fewer name no file, whatever their bytes; four
    // characters name one, which must then be there, below the release folder.
    struct Case {
        std::string name;
        std::string words;  // empty: no problem
    } cases[] = {{"\xC3\xA9.h", ""}, {"\xC3\xA9\xC3\xA9.h", "not found"}, {"a.b", ""}, {"a/b", ""},
                 {"..\\x", "leaves the release folder"}, {"sub\\..\\x.bin", "leaves the release folder"}, {"a..b.bin", "not found"},
                 {"\\\\server\\x.bin", "absolute path"}, {"x.bin:zone", "\":\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        testsupport::setKey(dir_, "taper1_filename", c.name);
        const auto problems = check().problems();
        if (c.words.empty()) {
            EXPECT_TRUE(problems.empty()) << problems.front().text();
            continue;
        }
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].problem.find(c.words), std::string::npos) << problems[0].text();
    }
}

// The first 20 of a kind are listed and one summary item stands for the rest: 22 problems give 20
// + 1 items with "2 more", 25 warnings give 20 + 1 with "5 more". Problems and warnings are
// counted apart.
TEST_F(ReleaseCheck, ManyParameterLinesOfOneKindAreCountedBeyondTwenty)
{
    // 25 lines not of the form N=V, then 22 "?" lines without a parameter number.
    std::vector<std::string> lines;
    // (append, not +: mingw's GCC 12 warns falsely of an overlapping copy)
    for (int i = 0; i < 25; ++i) lines.push_back(std::string("x").append(std::to_string(i)).append("=1"));
    for (int i = 0; i < 22; ++i) lines.push_back(std::string("y").append(std::to_string(i)).append("=?"));
    testsupport::addParameterLines(dir_, lines);
    const auto report = check();
    const auto problems = report.problems();
    ASSERT_EQ(problems.size(), 21u);
    EXPECT_EQ(problems.back().problem, "2 more problem lines");
    const auto warnings = report.warnings();
    ASSERT_EQ(warnings.size(), 21u);
    EXPECT_EQ(warnings.back().text(), "Warning: parameter section: qv7_flash_config.ini: 5 more warning lines");
}

TEST(ConfigurationText, ACtrlZAtTheEndIsNoBinaryDataElsewhereItIs)
{
    struct Case {
        std::vector<std::string> lines;
        std::size_t line;  // of the problem; 0 = none
    } cases[] = {{{"firmware_name=x", "[End]", "\x1A"}, 0},
                 {{"firmware_name=x", "[End]\x1A"}, 0},
                 {{"firmware_name=x", "[End]", "\x1A\x1A ", ""}, 0},
                 {{"firmware_name=x", "\x1A", "avr_filename=fw.hex"}, 2},
                 {{"firmware_name=x\x1A", "avr_filename=fw.hex"}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        // Starts at a number that no case expects, so the check for 0 proves that the function
        // sets the line even when it finds no problem.
        std::size_t line = 99;
        const std::string problem = release::configurationTextProblem(c.lines, line);
        EXPECT_EQ(problem.empty(), c.line == 0) << problem;
        EXPECT_EQ(line, c.line);
    }
}

TEST_F(ReleaseCheck, AnItemNamesWhereItIs)
{
    const release::ReleaseCheckItem atLine{"controller flash file", "fw.hex", 100, "record checksum is 00"};
    EXPECT_EQ(atLine.text(), "controller flash file: fw.hex line 100: record checksum is 00");
    EXPECT_TRUE(atLine.refuses());
    const release::ReleaseCheckItem warning{"controller flash file", "fw.hex", 0, "no end-of-file record",
                                           release::CheckSeverity::Warning};
    EXPECT_EQ(warning.text(), "Warning: controller flash file: fw.hex: no end-of-file record");
    EXPECT_FALSE(warning.refuses());
    const release::ReleaseCheckItem noFile{"avrdude", "", 0, "not found"};
    EXPECT_EQ(noFile.text(), "avrdude: not found");
    EXPECT_EQ(noFile.where(), "avrdude");
}

}  // namespace
