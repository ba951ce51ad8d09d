// The board lock's file: held by one at a time, asked about without making
// a file, removed by its holder when asked to, and never held by two at once
// while holders remove it and others wait to take it.
#include "platform/FileLock.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::FileLock;

class FileLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("qv7_filelock_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = platform::pathToUtf8(dir_ / "qv7-board-x.lock");
    }
    void TearDown() override { fs::remove_all(dir_); }
    bool present() const { return fs::exists(dir_ / "qv7-board-x.lock"); }
    fs::path dir_;
    std::string path_;
};

TEST_F(FileLockTest, OneHolderAtATimeAndItsNoteIsReadable)
{
    FileLock first(path_, FileLock::Removal::WhenReleased);
    ASSERT_TRUE(first.held());
    ASSERT_TRUE(first.writeNote("pid=1\r\nserial=70412\r\n"));
    EXPECT_TRUE(FileLock::heldByAnother(path_));
    EXPECT_EQ(FileLock(path_).state(), FileLock::State::Taken);
    EXPECT_EQ(FileLock::readNote(path_), "pid=1\r\nserial=70412\r\n");
}

TEST_F(FileLockTest, AskingMakesNoFileAndTheHolderRemovesItsFileOnlyWhenAsked)
{
    EXPECT_FALSE(FileLock::heldByAnother(path_));
    EXPECT_FALSE(present()) << "asking made a lock file";
    {
        FileLock kept(path_);
        ASSERT_TRUE(kept.held());
    }
    EXPECT_TRUE(present());
    EXPECT_FALSE(FileLock::heldByAnother(path_));
    {
        FileLock removed(path_, FileLock::Removal::WhenReleased);
        ASSERT_TRUE(removed.held());
    }
    EXPECT_FALSE(present());
    EXPECT_EQ(FileLock(platform::pathToUtf8(dir_ / "no-folder" / "x.lock")).state(), FileLock::State::Failed);
}

// Holders that remove the file as they let go, and others trying at the same
// time: whoever holds a lock holds the one on the file the path names, so
// never two at once.
TEST_F(FileLockTest, RemovingHoldersNeverLeaveTwoHoldingAtOnce)
{
    std::atomic<int> holders{0}, maxHolders{0}, taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                FileLock lock(path_, FileLock::Removal::WhenReleased);
                if (!lock.held()) continue;
                ++taken;
                const int now = ++holders;
                for (int seen = maxHolders.load(); now > seen && !maxHolders.compare_exchange_weak(seen, now);) {
                }
                // Long enough for the others to open the file this one removes.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                --holders;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(maxHolders.load(), 1);
    EXPECT_GT(taken.load(), 0);
    EXPECT_FALSE(present());
}

}  // namespace
