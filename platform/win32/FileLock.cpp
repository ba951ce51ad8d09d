/*
 * Holds an exclusive lock on one byte of a file and keeps a note at the file's start. The
 * constructor ends as Held with the handle kept, as Taken when another handle has the byte, or
 * with error_ set. The note is written through the held handle; readNote opens its own handle, so
 * it also works while another process holds the lock.
 */
#include "../FileLock.h"

#include "SystemMessage.h"
#include "WideText.h"

#include <windows.h>

#include <string>

namespace platform {

namespace {

// The locked byte lies far beyond any note: readers of the note never touch it.
constexpr DWORD kLockOffsetHigh = 1;  // 4 GiB

}  // namespace

struct FileLock::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};

FileLock::FileLock(const std::string& path) : handle_(std::make_unique<Handle>())
{
    // The share modes let others open the file while it is held; without them a second instance
    // would fail here and report an error instead of Taken.
    const HANDLE file = ::CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = systemMessage(::GetLastError());
        return;
    }
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    // Windows allows locking a range past the file's end, so the file need not grow.
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            state_ = State::Taken;
        } else {
            error_ = systemMessage(error);
        }
        return;
    }
    handle_->file = file;
    state_ = State::Held;
}

FileLock::~FileLock()
{
    if (handle_->file == INVALID_HANDLE_VALUE) return;
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    ::UnlockFileEx(handle_->file, 0, 1, 0, &at);
    ::CloseHandle(handle_->file);
}

bool FileLock::writeNote(const std::string& note)
{
    if (!held()) return false;
    const HANDLE file = handle_->file;
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) return false;
    DWORD written = 0;
    return ::WriteFile(file, note.data(), static_cast<DWORD>(note.size()), &written, nullptr) &&
           written == note.size();
}

std::string FileLock::readNote(const std::string& path)
{
    const HANDLE file = ::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char buffer[512];
    DWORD got = 0;
    // The limit is tested before each read: eight full reads of 512 bytes reach 4096 and end the
    // loop.
    while (text.size() < 4096 && ::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    ::CloseHandle(file);
    return text;
}

unsigned long currentProcessId() { return ::GetCurrentProcessId(); }

}  // namespace platform
