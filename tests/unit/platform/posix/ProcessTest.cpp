// The system process runner, against /bin/sh as a child that reports what it
// received (the runner itself never uses a shell).
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each test works in a folder of its own, named after the process id and the test. The children
// are judged by the files they leave there, since the result carries no output text.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("qv7_process_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string read(const std::string& name) const
    {
        // A file that does not exist reads as an empty string, which is what childPid() takes as
        // "not written yet".
        std::ifstream in(dir_ / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The pid the child wrote, 0 while it has not yet.
    pid_t childPid() const
    {
        const std::string text = read("pid");
        // stol stops at the line end that echo adds, so "1234\n" gives 1234.
        return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
    }

    fs::path dir_;
    std::unique_ptr<platform::ProcessRunner> runner_ = platform::makeSystemProcessRunner();
};

TEST_F(ProcessTest, ArgumentsArriveVerbatimInTheWorkingDirectory)
{
    // Blanks, quotes, semicolons and $() stay plain text in one argument each.
    const std::vector<std::string> args = {"-c", "pwd > out; printf '%s\\n' \"$@\" >> out; exit 3", "sh",
                                           "a b",  "\"quoted\"; rm -rf x",                          "$(touch y)",
                                           "-U"};
    // Counting up from 0, `++turns > 0` holds on each call, so the child ends by itself and the
    // exit code is its own 3.
    int turns = 0;
    const auto r = runner_->run("/bin/sh", args, dir_.string(), [&] { return ++turns > 0; });
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.endedByUs);
    EXPECT_EQ(r.exitCode, 3);
    // After "-c" and the script, "sh" becomes $0, so only the last four arguments are in "$@".
    // canonical() resolves links in the temporary path before it is compared with what pwd
    // printed.
    EXPECT_EQ(read("out"), fs::canonical(dir_).string() + "\na b\n\"quoted\"; rm -rf x\n$(touch y)\n-U\n");
    EXPECT_FALSE(fs::exists(dir_ / "y"));
}

TEST_F(ProcessTest, ProgramOrFolderThatCannotBeUsedIsNotStarted)
{
    struct Case {
        std::string program, workingDir;
    } cases[] = {
        {(dir_ / "no-such-program").string(), dir_.string()},
        {"/bin/sh", (dir_ / "no-such-folder").string()},
        {"sh", dir_.string()},  // a bare name: no PATH search
    };
    for (const auto& c : cases) {
        bool called = false;
        // The assignment returns true and leaves a trace: `called` stays false only if the
        // callback is not run for a child that never started.
        const auto r = runner_->run(c.program, {"-c", "exit 0"}, c.workingDir, [&] { return called = true; });
        EXPECT_FALSE(r.started) << c.program << " in " << c.workingDir;
        EXPECT_FALSE(called);
    }
}

TEST_F(ProcessTest, DescriptorsOfTheParentAreNotInherited)
{
    const int fd = ::open((dir_ / "held").c_str(), O_CREAT | O_RDWR, 0600);  // no O_CLOEXEC
    ASSERT_GE(fd, 0);
    // A plain descriptor survives exec, so the probe finds it and exits 1 unless the runner closes
    // it for the child. It has to stay open here until run() returns.
    const std::string probe = "[ -e /proc/self/fd/" + std::to_string(fd) + " ] && exit 1; exit 0";
    const auto r = runner_->run("/bin/sh", {"-c", probe}, dir_.string(), [] { return true; });
    ::close(fd);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
}

// A child that writes its pid and then runs for long; with `ignoreTerm` it
// also shrugs off SIGTERM, so only SIGKILL ends it.
std::vector<std::string> longChild(bool ignoreTerm)
{
    // The trap is set before the pid is written, so a test that sees the pid knows SIGTERM is
    // already ignored. The rename makes "pid" appear complete, never half written.
    return {"-c", std::string(ignoreTerm ? "trap '' TERM; " : "") + "echo $$ > pid.tmp; mv pid.tmp pid; "
                                                                    "while :; do sleep 1; done"};
}

TEST_F(ProcessTest, EndingTheChildWhenAskedKillsAndReapsIt)
{
    for (const bool ignoreTerm : {false, true}) {
        // Without this the second round would read the first child's pid and stop before its own
        // child had written one.
        fs::remove(dir_ / "pid");
        pid_t pid = 0;
        int turns = 0;
        const auto r = runner_->run("/bin/sh", longChild(ignoreTerm), dir_.string(), [&] {
            pid = childPid();
            return pid == 0 && ++turns < 400;  // stop once the child runs (bounded)
        });
        ASSERT_NE(pid, 0) << "child never started";
        EXPECT_TRUE(r.started);
        EXPECT_TRUE(r.endedByUs);
        EXPECT_EQ(r.exitCode, -1);
        // Signal 0 only asks whether the process exists. A killed child that was not waited for
        // would still be found, so ESRCH shows that it was reaped too.
        EXPECT_EQ(::kill(pid, 0), -1) << "child still exists";
        EXPECT_EQ(errno, ESRCH);
    }
}

TEST_F(ProcessTest, AnExceptionInWhileRunningEndsTheChildAndPropagates)
{
    pid_t pid = 0;
    int turns = 0;
    EXPECT_THROW(runner_->run("/bin/sh", longChild(false), dir_.string(),
                              [&]() -> bool {
                                  pid = childPid();
                                  // Throwing on turn 400 as well keeps the test from hanging. The
                                  // pid is then still 0, and the assertion below tells that case
                                  // apart.
                                  if (pid != 0 || ++turns >= 400) throw std::runtime_error("window closed");
                                  return true;
                              }),
                 std::runtime_error);
    ASSERT_NE(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
