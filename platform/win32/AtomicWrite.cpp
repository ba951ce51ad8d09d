/*
 * Writes the bytes to a temporary file beside the target, flushes it, and moves it over the
 * target, so the old file stays whole until the new one is complete. A failure to write, flush or
 * move deletes the temporary file and throws FileError.
 */
#include "../Errors.h"
#include "../Files.h"

#include <windows.h>

#include <string>

namespace platform {

void writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const std::wstring target = pathFromUtf8(path).wstring();
    // Named per process: two programs writing the same file never share
    // the temporary one (the last rename wins, whole).
    const std::wstring suffix = L".tmp" + std::to_wstring(GetCurrentProcessId());
    const std::wstring temp = target + suffix;
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw FileError("Cannot create a temporary file beside \"" + path + "\"");
    DWORD written = 0;
    const BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    const BOOL flushed = FlushFileBuffers(h);
    CloseHandle(h);
    // A length that does not fit a DWORD is cut by the cast above, so written differs from
    // bytes.size() and the write counts as failed.
    if (!ok || !flushed || (!bytes.empty() && written != bytes.size())) {
        DeleteFileW(temp.c_str());
        throw FileError("Cannot write a temporary file beside \"" + path + "\"");
    }
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temp.c_str());
        throw FileError("Cannot replace file \"" + path + "\"");
    }
}

}  // namespace platform
