// qv7-virtual-board (path in QV7_VIRTUAL_BOARD) as a process for the
// integration tests: it serves the board on a pseudo-terminal, whose path is
// the first line it prints; ended with SIGTERM when the object goes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace clitest {

// The CLI reaches it through the serial-port provider like an FTDI cable's tty.
class VirtualBoardProcess {
public:
    // `knobs` as qv7-virtual-board takes them, one argument each.
    explicit VirtualBoardProcess(const std::vector<std::string>& knobs = {})
    {
        std::vector<std::string> args{QV7_VIRTUAL_BOARD};
        args.insert(args.end(), knobs.begin(), knobs.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execv(QV7_VIRTUAL_BOARD, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
        ::close(out[0]);
    }
    ~VirtualBoardProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& path() const { return path_; }

private:
    pid_t pid_ = -1;
    std::string path_;
};

}  // namespace clitest
