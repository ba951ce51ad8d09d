// How a backup stands on disk, and which file holds the settings an
// unfinished update's record guards.
#include "platform/Files.h"
#include "release/BackupHealth.h"
#include "release/UnfinishedUpdate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Writes one sound backup of 40 values to disk and checks what the health and waiting-backup
// functions report once that backup, or a copy of it, is damaged, renamed or deleted. The fixture
// makes the file and reads its stated digest back before each test, and removes the folder
// afterwards. The first test spoils a fresh copy per case, so the original stays whole. The second
// works on the original, and its steps build on each other: named file, renamed file, kept copy,
// then nothing usable.
class BackupHealthTest : public ::testing::Test {
protected:
    BackupHealthTest()
    {
        // The test's name keeps the two tests in separate folders; the same name can come again in
        // a later run, so leftovers are removed before anything is written.
        dir_ = fs::temp_directory_path() / ("qv7_health_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        release::SettingsBackup b;
        b.serial = "70412";
        b.userName = "St. Mary's Organ";
        b.created = "2026-12-16T03:49:07Z";
        b.restorePresets = true;
        // Gives 1000=0, 1001=3 and so on up to 1039=117. The damage functions below search for
        // "1001=3" and "1020=60" (20 * 3), so they depend on these numbers.
        for (int i = 0; i < 40; ++i) b.values.emplace_back(1000 + i, i * 3);
        backup_ = release::writeBackup((dir_ / "backups").string(), b, {});
        digest_ = release::readBackup(backup_).statedDigest;
    }
    ~BackupHealthTest() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string backup_, digest_;
};

TEST_F(BackupHealthTest, EachStateOfTheFileIsToldWithWhatCanBeRead)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
        release::BackupFileState state;
        std::size_t readable;
        std::string words;  // healthWords, or its start for a damaged one
    } cases[] = {
        {"sound", nullptr, release::BackupFileState::Sound, 40, "is sound"},
        {"deleted", [](const std::string& p) { fs::remove(p); }, release::BackupFileState::Missing, 0, "is missing"},
        {"emptied", [](const std::string& p) { fs::resize_file(p, 0); }, release::BackupFileState::Emptied, 0,
         "was emptied"},
        {"cut in a value line",
         [](const std::string& p) {
             std::ifstream in(p, std::ios::binary);
             std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             in.close();
             // Keeps the text up to "102", three characters into the line of value 1020. The
             // values 1000 to 1019 stay whole, which gives the 20 readable ones expected.
             std::ofstream(p, std::ios::binary) << text.substr(0, text.find("1020=60") + 3);
         },
         release::BackupFileState::Damaged, 20, "is damaged ("},
        {"a value changed",
         [](const std::string& p) {
             std::ifstream in(p, std::ios::binary);
             std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             in.close();
             // The replacement has the same length and still parses, so all 40 values are readable
             // and the digest alone shows the change.
             text.replace(text.find("1001=3"), 6, "1001=4");
             std::ofstream(p, std::ios::binary) << text;
         },
         release::BackupFileState::Damaged, 40, "is damaged (its values no longer give its values_sha256 line)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir_ / (std::string(c.name) + ".ini")).string();
        fs::copy_file(backup_, path, fs::copy_options::overwrite_existing);
        if (c.damage) c.damage(path);
        const release::BackupHealth h = release::examineBackup(path);
        EXPECT_EQ(h.state, c.state);
        EXPECT_EQ(h.readable.values.size(), c.readable);
        // rfind with position 0 finds the words at the very start or not at all, so this is a
        // prefix test; a damaged file's words may go on with details.
        EXPECT_EQ(release::healthWords(h).rfind(c.words, 0), 0u) << release::healthWords(h);
        if (c.state == release::BackupFileState::Damaged && c.readable == 20) {
            const std::string words = release::healthWords(h);
            EXPECT_EQ(words.substr(words.rfind(':')), ": 20 of its values can be read");
        }
    }
}

TEST_F(BackupHealthTest, TheRecordsBackupIsFoundRenamedOrReplacedByItsCopy)
{
    const std::string state = (dir_ / "state").string() + "/";
    // The copy has to be taken while the backup is still whole; later steps delete the backup and
    // fall back on it.
    const std::string copy = release::keepBackupCopy(state, "70412", backup_);
    const release::UnfinishedUpdate record{"70412", "Restoring settings", false, backup_, digest_, copy, "it was interrupted"};

    release::WaitingBackup w = release::waitingBackupOf(record);
    EXPECT_EQ(w.use, backup_);
    EXPECT_FALSE(w.namedBackupLost);

    const std::string renamed = (dir_ / "backups" / "kept.ini").string();
    fs::rename(backup_, renamed);
    w = release::waitingBackupOf(record);
    EXPECT_EQ(w.use, renamed);
    ASSERT_EQ(w.lines.size(), 1u);
    EXPECT_EQ(w.lines[0], "The backup " + backup_ + " was renamed to " + renamed + ".");

    fs::remove(renamed);
    w = release::waitingBackupOf(record);
    EXPECT_EQ(w.use, copy);
    EXPECT_EQ(w.lines.back(), "Its copy " + copy + " verifies by its SHA-256 line: it is used.");

    // A copy that does not verify either: nothing is used.
    fs::resize_file(copy, 0);
    w = release::waitingBackupOf(record);
    EXPECT_EQ(w.use, "");
    EXPECT_EQ(w.lines.back(), "Its copy " + copy + " was emptied too.");
}

}  // namespace
