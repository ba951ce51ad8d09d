// qv7-virtual-board serves the board on a pseudo-terminal: a terminal
// typing "253?" gets "253=1 [ready]".
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Runs the virtual board program as a child process and checks it from outside: its replies, its
// output and its exit status. RunningBoard starts it with stdout on a pipe, and the first line
// read there is the terminal path that openRaw opens and ask talks over. The usage test needs no
// terminal and goes through a shell instead.
extern char** environ;

namespace {

struct RunningBoard {
    pid_t pid = -1;
    int out = -1;

    explicit RunningBoard(std::vector<std::string> knobs)
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> args{QV7_VIRTUAL_BOARD};
        args.insert(args.end(), knobs.begin(), knobs.end());
        std::vector<char*> argv;
        // argv points into the strings of args, so args must be complete before this loop and
        // outlive the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, QV7_VIRTUAL_BOARD, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out = fds[0];
    }
    ~RunningBoard()
    {
        // SIGKILL cannot be caught, so the wait ends even when a failed ASSERT leaves a test
        // early; a pid of -1 means there is nothing to reap.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0) ::close(out);
    }

    // The first line the program prints, within 5 s.
    std::string firstLine()
    {
        std::string line;
        char c = 0;
        for (;;) {
            pollfd p{out, POLLIN, 0};
            // End of file also ends the line: a program that exits without printing gives an empty
            // string, with no 5 s wait.
            if (::poll(&p, 1, 5000) <= 0 || ::read(out, &c, 1) != 1 || c == '\n') return line;
            line += c;
        }
    }

    // Needs a started child, since kill with pid -1 would signal every process it may. Returns the
    // raw wait status.
    int stop()
    {
        int status = 0;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, &status, 0);
        // The pid is reaped and may be reused, so the destructor must not signal it.
        pid = -1;
        return status;
    }
};

// Writes `text` to the port and reads up to CR (or 2 s).
std::string ask(int fd, const std::string& text)
{
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    std::string reply;
    char c = 0;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        // What came before the silence stays in front of the marker, so a failed comparison shows
        // a partial reply.
        if (::poll(&p, 1, 2000) <= 0 || ::read(fd, &c, 1) != 1) return reply + "<timeout>";
        if (c == '\r') return reply;
        reply += c;
    }
}

int openRaw(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return fd;
    termios tio{};
    tcgetattr(fd, &tio);
    // Raw mode stops the terminal turning CR into LF on input; ask would otherwise never see its
    // end mark.
    cfmakeraw(&tio);
    cfsetspeed(&tio, B57600);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

TEST(VirtualBoardProgram, AnswersTheLineProtocolOnItsTerminal)
{
    RunningBoard board({});
    ASSERT_GT(board.pid, 0);
    const std::string path = board.firstLine();
    ASSERT_FALSE(path.empty());
    const int fd = openRaw(path);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    EXPECT_EQ(ask(fd, "253?\r"), "253=1 [ready]");
    EXPECT_EQ(ask(fd, "254?\r"), "254=4.15 [FW 4.15, QV7 Standard]");
    ::close(fd);
    const int status = board.stop();
    // WIFEXITED is false for a process killed by a signal, so this demands that the program
    // handles SIGTERM and returns 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the port's link goes with the program";
}

TEST(VirtualBoardProgram, TakesKnobsAsArguments)
{
    RunningBoard board({"--fw=3.9", "fw-name=QV7 Classic"});
    const int fd = openRaw(board.firstLine());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ask(fd, "254?\r"), "254=3.9 [FW 3.9, QV7 Classic]");
    ::close(fd);

    RunningBoard bad({"loudness=3"});
    EXPECT_EQ(bad.firstLine(), "");
    // Waits without a signal, because the status wanted is the one the program exits with by
    // itself.
    int status = 0;
    ::waitpid(bad.pid, &status, 0);
    bad.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

// What a shell user gets: the version, the help with one knob per line, and
// bad usage (an unknown option or knob, a bad value) as exit status 2.
TEST(VirtualBoardProgram, VersionHelpAndBadUsage)
{
    // The shell splits the arguments at blanks, and stderr is merged into the captured text.
    const auto run = [](const std::string& arguments, std::string& out) {
        FILE* pipe = ::popen(("'" + std::string(QV7_VIRTUAL_BOARD) + "' " + arguments + " 2>&1").c_str(), "r");
        out.clear();
        char buffer[4096];
        for (std::size_t got; pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
        const int raw = pipe ? ::pclose(pipe) : -1;
        // Without a pipe raw is -1, which does not count as a normal exit, so the result is -1.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    std::string out;
    EXPECT_EQ(run("--version", out), 0);
    EXPECT_EQ(out.rfind("qv7-virtual-board ", 0), 0u) << out;
    EXPECT_EQ(run("--help", out), 0);
    EXPECT_NE(out.find("\n  --fw=VERSION "), std::string::npos) << out;
    EXPECT_NE(out.find("\n  --no-pacing "), std::string::npos) << out;
    for (const char* bad : {"--bogus", "fw=x", "fw=4.1,crlf"}) {
        EXPECT_EQ(run(bad, out), 2) << bad;
        EXPECT_NE(out.find("Try 'qv7-virtual-board --help'."), std::string::npos) << bad << ": " << out;
    }
}

TEST(VirtualBoardProgram, LineNoiseKnobsActOnItsTerminalToo)
{
    // Every byte lost, or every byte with a bit flipped (its CR too): the
    // board never hears a whole line. Without noise it answers.
    for (const auto& [knob, expected] : {std::pair{"drop=1", "<timeout>"}, std::pair{"bit-errors=1", "<timeout>"},
                                         std::pair{"drop=0", "253=1 [ready]"}}) {
        SCOPED_TRACE(knob);
        RunningBoard board({knob});
        const int fd = openRaw(board.firstLine());
        ASSERT_GE(fd, 0);
        // The match is exact: a bare "<timeout>" means that not one byte came back within 2 s.
        EXPECT_EQ(ask(fd, "253?\r"), expected);
        ::close(fd);
    }
}

}  // namespace
