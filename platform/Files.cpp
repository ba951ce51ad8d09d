/*
 * Wraps file lookup, reading and removal so that callers pass UTF-8 names, which pathFromUtf8
 * turns into native paths first.
 */
#include "Files.h"

#include "Errors.h"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace platform {

std::filesystem::path pathFromUtf8(const std::string& utf8)
{
    // The char8_t string makes the path read the bytes as UTF-8 on every platform.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string pathToUtf8(const std::filesystem::path& path)
{
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

bool fileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(pathFromUtf8(path), ec);
}

std::vector<std::uint8_t> readFileBytes(const std::string& path, std::size_t maxBytes)
{
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    if (!in) throw FileError("Cannot open file \"" + path + "\"");
    std::vector<std::uint8_t> bytes;
    char chunk[65536];
    while (in) {
        in.read(chunk, sizeof chunk);
        const auto got = static_cast<std::size_t>(in.gcount());
        // Checked before the insert, so the buffer never outgrows the limit; a file of exactly
        // maxBytes passes.
        if (bytes.size() + got > maxBytes)
            throw FileError("File \"" + path + "\" is larger than " + std::to_string(maxBytes) + " bytes");
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // Reaching the end also sets the fail bit, so only bad() marks a read error.
    if (in.bad()) throw FileError("Cannot read file \"" + path + "\"");
    return bytes;
}

bool removeFile(const std::string& path)
{
    std::error_code ec;
    // A failed removal answers false instead of throwing.
    return std::filesystem::remove(pathFromUtf8(path), ec);
}

}  // namespace platform
