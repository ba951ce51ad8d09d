// An exclusive lock on a file, held by this process while the FileLock
// lives: one program at a time may hold it, a second one learns that it is
// taken and reads the note the holder wrote into the file. The system ends
// the lock with the process, so a program that crashed or was killed leaves
// no lock behind (the file stays; it is reused).
// POSIX: flock(LOCK_EX | LOCK_NB) on the open file; Windows: LockFileEx of
// one byte far beyond the note (the note itself stays readable).
// Locks are per opening: a second FileLock on the same file in the same
// process is refused like another program's.
//
// With Removal::WhenReleased the holder removes the file as it lets go, so
// a state folder keeps no file for a lock nobody holds. Removing is safe for
// those who wait: a holder removes the file while it still holds the lock,
// and whoever gets a lock checks that the file it locked is still the one
// at `path` (same file identity); when it is not (removed meanwhile), it
// lets go and tries again on the file now there. So no one ends up holding
// a lock on a removed file while a third takes the new one.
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

    enum class Removal {
        Keep,          // the file stays when the lock ends (reused next time)
        WhenReleased,  // the holder removes the file as the lock ends
    };

    // Creates `path` when missing (its folder must exist) and tries to lock
    // it, never waiting for another holder (a file replaced under it is
    // tried again a few times).
    explicit FileLock(const std::string& path, Removal removal = Removal::Keep);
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

    // True when a holder has the lock of `path` now. Creates nothing: a
    // missing file is a lock nobody holds.
    static bool heldByAnother(const std::string& path);

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    State state_ = State::Failed;
    std::string error_;
    std::string path_;
    Removal removal_ = Removal::Keep;
};

// This process's id, as the system shows it to others (for the note).
unsigned long currentProcessId();

}  // namespace platform
