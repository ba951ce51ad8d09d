// An exclusive lock on a file, held by this process while the FileLock
// lives: one program at a time may hold it, a second one learns that it is
// taken and reads the note the holder wrote into the file. The system ends
// the lock with the process, so a program that crashed or was killed leaves
// no lock behind (the file stays; it is reused).
// POSIX: flock(LOCK_EX | LOCK_NB) on the open file; Windows: LockFileEx of
// one byte far beyond the note (the note itself stays readable).
// Locks are per opening: a second FileLock on the same file in the same
// process is refused like another program's.
#pragma once

#include <memory>
#include <string>

namespace platform {

class FileLock {
public:
    enum class State {
        Held,     // this FileLock holds the lock
        Taken,    // another holder has it (readNote tells who)
        Failed,   // the file could not be created or opened (error() says why)
    };

    // Creates `path` when missing (its folder must exist) and tries once to
    // lock it, never waiting.
    explicit FileLock(const std::string& path);
    ~FileLock();  // unlocks and closes
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    State state() const { return state_; }
    bool held() const { return state_ == State::Held; }
    // The system's reason when state() is Failed.
    const std::string& error() const { return error_; }

    // While held: replaces the file's text with `note` (for the next one who
    // finds it taken). False when it could not be written.
    bool writeNote(const std::string& note);

    // The text of the lock file at `path` (empty when it cannot be read).
    static std::string readNote(const std::string& path);

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    State state_ = State::Failed;
    std::string error_;
};

// This process's id, as the system shows it to others (for the note).
unsigned long currentProcessId();

}  // namespace platform
