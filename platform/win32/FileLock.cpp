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

namespace {

constexpr int kLockAttempts = 8;

HANDLE openLockFile(const std::string& path, DWORD creation, DWORD access)
{
    return ::CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The file `path` names now is the one `held` has open.
bool stillNamed(HANDLE held, const std::string& path)
{
    const HANDLE named = openLockFile(path, OPEN_EXISTING, 0);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    const bool same = ::GetFileInformationByHandle(held, &a) && ::GetFileInformationByHandle(named, &b) &&
                      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                      a.nFileIndexLow == b.nFileIndexLow;
    ::CloseHandle(named);
    return same;
}

bool lockByte(HANDLE file)
{
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

void unlockByte(HANDLE file)
{
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    ::UnlockFileEx(file, 0, 1, 0, &at);
}

}  // namespace

FileLock::FileLock(const std::string& path, Removal removal)
    : handle_(std::make_unique<Handle>()), path_(path), removal_(removal)
{
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const HANDLE file = openLockFile(path, OPEN_ALWAYS, GENERIC_READ | GENERIC_WRITE);
        if (file == INVALID_HANDLE_VALUE) {
            error_ = systemMessage(::GetLastError());
            return;
        }
        if (!lockByte(file)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(file);
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
                state_ = State::Taken;
            } else {
                error_ = systemMessage(error);
            }
            return;
        }
        // Removed by the holder before after we opened it: try the new one.
        if (stillNamed(file, path)) {
            handle_->file = file;
            state_ = State::Held;
            return;
        }
        unlockByte(file);
        ::CloseHandle(file);
    }
    error_ = "the lock file was replaced each time it was locked";
}

FileLock::~FileLock()
{
    if (handle_->file == INVALID_HANDLE_VALUE) return;
    // Removed while still held (the name goes at once with FILE_SHARE_DELETE
    // on every opening), and only while it is still our file.
    if (removal_ == Removal::WhenReleased && stillNamed(handle_->file, path_)) ::DeleteFileW(widen(path_).c_str());
    unlockByte(handle_->file);
    ::CloseHandle(handle_->file);
}

bool FileLock::heldByAnother(const std::string& path)
{
    const HANDLE file = openLockFile(path, OPEN_EXISTING, GENERIC_READ | GENERIC_WRITE);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool taken = false;
    if (lockByte(file)) {
        unlockByte(file);
    } else {
        const DWORD error = ::GetLastError();
        taken = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
    }
    ::CloseHandle(file);
    return taken;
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
