/*
 * Replaces a file in one step: the bytes go to a temporary file beside the target, are flushed to
 * disk, and only then renamed over it. A reader of the target therefore sees the old content or
 * the new, not a mixture. A failure after the temporary file is opened removes it and throws
 * FileError.
 */
#include "../Errors.h"
#include "../Files.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

void writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // Named per process: two programs writing the same file never share
    // the temporary one (the last rename wins, whole).
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw FileError("Cannot create file \"" + temp + "\": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close and unlink may overwrite errno.
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw FileError("Cannot write file \"" + temp + "\": " + std::strerror(err));
        }
        // write may accept fewer bytes than asked; the loop goes on from there.
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw FileError("Cannot write file \"" + temp + "\": " + std::strerror(err));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw FileError("Cannot replace file \"" + path + "\": " + std::strerror(err));
    }
}

}  // namespace platform
