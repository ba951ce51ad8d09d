// File access with UTF-8 path names. Errors are platform::FileError with a
// message that names the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

std::filesystem::path pathFromUtf8(const std::string& utf8);
std::string pathToUtf8(const std::filesystem::path& path);

bool fileExists(const std::string& path);

// Reads a whole file. Throws FileError when it cannot be opened or read, or
// when it is larger than `maxBytes`.
std::vector<std::uint8_t> readFileBytes(const std::string& path, std::size_t maxBytes = SIZE_MAX);

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`: a crash leaves the old file or the new one, never
// a torn one. Throws FileError.
void writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Removes the file if it exists; answers whether it existed.
bool removeFile(const std::string& path);

}  // namespace platform
