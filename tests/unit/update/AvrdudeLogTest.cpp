// LogFollower: a file read while it grows gives the same lines as the
// finished file split at once, however the writes fall.
#include "update/AvrdudeLog.h"

#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

// Tests append bytes to one temporary log and compare what poll() and finish() hand out with the
// expected lines. poll() gives the lines whose break has been written, partialLine() shows the
// rest, and finish() hands that rest out as the last line. The path is the same for each test in a
// process, so the file is removed before and after a test, and again before each new follower of
// the table test.
class LogFollowerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = std::filesystem::temp_directory_path() / ("qv7_follow_" + std::to_string(::getpid()) + ".log");
        std::filesystem::remove(path_);
    }
    void TearDown() override { std::filesystem::remove(path_); }
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a poll() that follows.
    void append(const std::string& bytes) { std::ofstream(path_, std::ios::app | std::ios::binary) << bytes; }

    std::filesystem::path path_;
};

TEST_F(LogFollowerTest, LinesReadAsTheFileGrowsAreTheLinesOfTheFinishedFile)
{
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF, CR CR LF", "a\r\nb\r\r\nc", {"a", "b", "", "c"}},
        {"final break", "one\ntwo\n", {"one", "two"}},
        {"empty lines", "\n\n", {"", ""}},
        {"empty file", "", {}},
        {"UTF-8 mark and text", "\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F\n", {"gr\xC3\xBC\xC3\x9F"}},
        {"Windows-1252 line", "ok\nw\xE9lt\n", {"ok", "w\xC3\xA9lt"}},
    };
    for (const auto& c : cases) {
        // Written in pieces of every size, polled after each piece.
        for (std::size_t piece = 1; piece <= std::max<std::size_t>(c.text.size(), 1); ++piece) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            std::filesystem::remove(path_);
            // The empty text still gets one pass: piece is 1, the inner loop never runs and no
            // file is created, so finish() must give no lines for a missing file.
            update::LogFollower follower(path_.string());
            std::vector<std::string> got;
            for (std::size_t at = 0; at < c.text.size(); at += piece) {
                append(c.text.substr(at, piece));
                // With one-byte pieces a poll falls between CR and LF and inside the UTF-8 mark;
                // neither may yield an extra line or stray bytes.
                for (auto& l : follower.poll()) got.push_back(l);
            }
            for (auto& l : follower.finish()) got.push_back(l);
            EXPECT_EQ(got, c.lines);
        }
    }
}

TEST_F(LogFollowerTest, TheUnendedLineIsShownButHandedOutOnlyAtTheEnd)
{
    update::LogFollower follower(path_.string());
    EXPECT_TRUE(follower.poll().empty());  // no file yet
    append("Writing | ###");
    EXPECT_TRUE(follower.poll().empty());
    EXPECT_EQ(follower.partialLine(), "Writing | ###");
    append("### | 100%");
    EXPECT_TRUE(follower.poll().empty());
    EXPECT_EQ(follower.partialLine(), "Writing | ###### | 100%");
    EXPECT_EQ(follower.finish(), std::vector<std::string>{"Writing | ###### | 100%"});
    EXPECT_EQ(follower.partialLine(), "");
}

TEST_F(LogFollowerTest, ReadsNoMoreThanItsLimit)
{
    append("12345\n67890\n");
    // "12345" and its break take six of the eight bytes, which leaves "67"; finish() still hands
    // out the cut line.
    update::LogFollower follower(path_.string(), 8);
    EXPECT_EQ(follower.finish(), (std::vector<std::string>{"12345", "67"}));
}

}  // namespace
