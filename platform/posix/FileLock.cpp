#include "../FileLock.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

struct FileLock::Handle {
    int fd = -1;
};

namespace {

// Tries on a file replaced while it was being locked before giving up.
constexpr int kLockAttempts = 8;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

FileLock::FileLock(const std::string& path, Removal removal)
    : handle_(std::make_unique<Handle>()), path_(path), removal_(removal)
{
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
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
        // The holder before may have removed the file after we opened it:
        // a lock on that file locks nothing anyone else will look at.
        struct stat locked {}, named {};
        if (::fstat(fd, &locked) == 0 && ::stat(path.c_str(), &named) == 0 && sameFile(locked, named)) {
            handle_->fd = fd;
            state_ = State::Held;
            return;
        }
        ::close(fd);
    }
    error_ = "the lock file was replaced each time it was locked";
}

FileLock::~FileLock()
{
    if (handle_->fd < 0) return;
    if (removal_ == Removal::WhenReleased) {
        // Removed while still held, and only while it is still our file.
        struct stat locked {}, named {};
        if (::fstat(handle_->fd, &locked) == 0 && ::stat(path_.c_str(), &named) == 0 && sameFile(locked, named))
            ::unlink(path_.c_str());
    }
    ::close(handle_->fd);  // closing the last descriptor ends the lock
}

bool FileLock::heldByAnother(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    bool taken = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) taken = errno == EWOULDBLOCK;
    ::close(fd);  // a lock taken here ends with it
    return taken;
}

bool FileLock::writeNote(const std::string& note)
{
    if (!held()) return false;
    const int fd = handle_->fd;
    // Emptied first, so a shorter note leaves no tail of a longer one.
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
