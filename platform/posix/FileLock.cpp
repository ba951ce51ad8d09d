#include "../FileLock.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

struct FileLock::Handle {
    int fd = -1;
};

FileLock::FileLock(const std::string& path) : handle_(std::make_unique<Handle>())
{
    // A port's device file may be locked too: never our controlling
    // terminal, never waiting for its carrier.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            state_ = State::Taken;
        } else {
            error_ = std::strerror(error);
        }
        return;
    }
    handle_->fd = fd;
    state_ = State::Held;
}

FileLock::~FileLock()
{
    if (handle_->fd >= 0) ::close(handle_->fd);  // closing the last descriptor ends the lock
}

bool FileLock::writeNote(const std::string& note)
{
    if (!held()) return false;
    const int fd = handle_->fd;
    if (::ftruncate(fd, 0) != 0) return false;
    std::size_t done = 0;
    while (done < note.size()) {
        const ssize_t n = ::pwrite(fd, note.data() + done, note.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string FileLock::readNote(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned long currentProcessId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace platform
