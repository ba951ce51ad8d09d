// qv7-virtual-board (path in QV7_VIRTUAL_BOARD) as a process for the
// integration tests: it serves the board on a pseudo-terminal, whose path is
// the first line it prints; ended with SIGTERM when the object goes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace clitest {

// The CLI reaches it through the serial-port provider like an FTDI cable's tty.
class VirtualBoardProcess {
public:
    VirtualBoardProcess()
    {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(QV7_VIRTUAL_BOARD, QV7_VIRTUAL_BOARD, static_cast<char*>(nullptr));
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
