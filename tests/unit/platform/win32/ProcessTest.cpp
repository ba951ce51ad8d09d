// The Win32 process runner against qv7_process_child (built beside this
// test): the argument list survives the command-line quoting verbatim, a
// program or folder that cannot be used is reported as not started, and a
// child we end is gone afterwards.
#include "platform/AppDir.h"
#include "platform/Files.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("qv7_process_" + std::to_string(::GetCurrentProcessId()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string read(const std::string& name) const
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The id the waiting child wrote, 0 while it has not yet.
    DWORD childId() const
    {
        const std::string text = read("pid");
        return text.empty() ? 0 : static_cast<DWORD>(std::stoul(text));
    }

    // Whether process `id` still runs.
    static bool running(DWORD id)
    {
        HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, id);
        if (!h) return false;
        const bool alive = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
        ::CloseHandle(h);
        return alive;
    }

    std::string dir() const { return platform::pathToUtf8(dir_); }

    const std::string child_ = platform::executableDir() + "qv7_process_child.exe";
    fs::path dir_;
    std::unique_ptr<platform::ProcessRunner> runner_ = platform::makeSystemProcessRunner();
};

TEST_F(ProcessTest, ArgumentsArriveVerbatimInTheWorkingDirectory)
{
    // Blanks, quotes, backslashes before quotes and at the end, shell
    // characters, an empty argument and non-ASCII text stay one argument each.
    const std::vector<std::string> args = {"echo",     "a b",       "\"quoted\" & del x", "trail\\",
                                           "C:\\dir\\", "b\\\\\"q", "",                   "-U",
                                           "tab\there", "\xC3\xBCml\xC3\xA4ut"};
    const auto r = runner_->run(child_, args, dir(), [] { return true; });
    ASSERT_TRUE(r.started) << child_;
    EXPECT_FALSE(r.endedByUs);
    EXPECT_EQ(r.exitCode, 3);
    std::string expected = platform::pathToUtf8(fs::canonical(dir_)) + "\n";
    for (std::size_t i = 1; i < args.size(); ++i) expected += args[i] + "\n";
    EXPECT_EQ(read("out"), expected);
}

TEST_F(ProcessTest, ProgramOrFolderThatCannotBeUsedIsNotStarted)
{
    struct Case {
        std::string program, workingDir;
    } cases[] = {
        {dir() + "\\no-such-program.exe", dir()},
        {child_, dir() + "\\no-such-folder"},
        {"qv7_process_child", dir()},  // a bare name: no PATH search, no ".exe" added
    };
    for (const auto& c : cases) {
        bool called = false;
        const auto r = runner_->run(c.program, {"echo"}, c.workingDir, [&] { return called = true; });
        EXPECT_FALSE(r.started) << c.program << " in " << c.workingDir;
        EXPECT_FALSE(called);
    }
    EXPECT_FALSE(fs::exists(dir_ / "out"));
}

TEST_F(ProcessTest, EndingTheChildWhenAskedEndsIt)
{
    DWORD id = 0;
    int turns = 0;
    const auto r = runner_->run(child_, {"wait"}, dir(), [&] {
        id = childId();
        return id == 0 && ++turns < 400;  // stop once the child runs (bounded)
    });
    ASSERT_NE(id, 0u) << "child never started";
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.endedByUs);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_FALSE(running(id));
}

TEST_F(ProcessTest, AnExceptionInWhileRunningEndsTheChildAndPropagates)
{
    DWORD id = 0;
    int turns = 0;
    EXPECT_THROW(runner_->run(child_, {"wait"}, dir(),
                              [&]() -> bool {
                                  id = childId();
                                  if (id != 0 || ++turns >= 400) throw std::runtime_error("window closed");
                                  return true;
                              }),
                 std::runtime_error);
    ASSERT_NE(id, 0u);
    EXPECT_FALSE(running(id));
}

}  // namespace
