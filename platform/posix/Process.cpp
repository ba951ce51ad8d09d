// The POSIX process runner: fork + execv with an argument vector (no shell,
// no PATH search), the working directory set in the child, standard streams
// on /dev/null, every other descriptor closed on exec, the child in a session
// of its own (so a terminal's Ctrl+C reaches us, not it, and we decide).
// On Linux the child is killed when we end, however we end (SIGKILL, a
// crash): PR_SET_PDEATHSIG, set in the child before exec. It follows the
// thread that started the child, which waits for it here until it ends.
//
// Waiting: waitpid(WNOHANG) polled in steps of a few milliseconds for at
// most 50 ms per turn, then whileRunning. Ending: SIGTERM, a grace period,
// then SIGKILL, always reaped. An exception thrown by whileRunning ends the
// child the same way before it propagates.
#include "platform/Process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if defined(__linux__)
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

namespace platform {

namespace {

constexpr auto kTurn = std::chrono::milliseconds(50);
constexpr auto kPollStep = std::chrono::milliseconds(5);
constexpr auto kTermGrace = std::chrono::milliseconds(2000);

// Answers true when the child has ended; its status goes to `status`.
bool reaped(pid_t pid, int& status)
{
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r == 0) return false;
        if (errno == EINTR) continue;
        return true;  // ECHILD: nothing left to wait for
    }
}

// Waits up to `limit` for the child's end.
bool waitFor(pid_t pid, int& status, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (reaped(pid, status)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollStep);
    }
}

void endChild(pid_t pid)
{
    int status = 0;
    if (reaped(pid, status)) return;
    ::kill(pid, SIGTERM);
    if (waitFor(pid, status, kTermGrace)) return;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void markAllDescriptorsCloseOnExec()
{
#if defined(__linux__) && defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    const long maxFd = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (maxFd > 0 ? maxFd : 1024); ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

class PosixProcessRunner final : public ProcessRunner {
public:
    ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& workingDir, const std::function<bool()>& whileRunning) override
    {
        ProcessResult result;

        // Everything the child needs is prepared before fork: after it only
        // async-signal-safe calls are made.
        std::vector<std::string> storage;
        storage.reserve(arguments.size() + 1);
        storage.push_back(program);
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);

        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devNull < 0) return result;
        int errPipe[2];
        if (::pipe(errPipe) != 0) {
            ::close(devNull);
            return result;
        }
        ::fcntl(errPipe[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(errPipe[1], F_SETFD, FD_CLOEXEC);

        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(devNull);
            ::close(errPipe[0]);
            ::close(errPipe[1]);
            return result;
        }
        if (pid == 0) {
#if defined(__linux__)
            // No avrdude writes on for a program that is gone; ended already
            // before the call took effect: end now.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
#else
            (void)parent;
#endif
            ::setsid();
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
            markAllDescriptorsCloseOnExec();
            int err = 0;
            if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) err = errno;
            if (err == 0) {
                ::execv(argv[0], argv.data());
                err = errno;
            }
            [[maybe_unused]] const ssize_t n = ::write(errPipe[1], &err, sizeof err);
            ::_exit(127);
        }

        ::close(devNull);
        ::close(errPipe[1]);
        int childErr = 0;
        ssize_t got;
        do {
            got = ::read(errPipe[0], &childErr, sizeof childErr);
        } while (got < 0 && errno == EINTR);
        ::close(errPipe[0]);
        if (got == static_cast<ssize_t>(sizeof childErr)) {
            // chdir or exec failed: the program did not start.
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return result;
        }
        result.started = true;

        int status = 0;
        try {
            for (;;) {
                if (waitFor(pid, status, kTurn)) break;
                if (whileRunning && !whileRunning()) {
                    endChild(pid);
                    result.endedByUs = true;
                    result.exitCode = -1;
                    return result;
                }
            }
        } catch (...) {
            endChild(pid);
            throw;
        }
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }
};

}  // namespace

std::unique_ptr<ProcessRunner> makeSystemProcessRunner() { return std::make_unique<PosixProcessRunner>(); }

}  // namespace platform
