/*
 * Exercises the file helpers on real files in the system's temporary folder: writing, reading
 * back, removing, and the FileError raised when reading or writing cannot succeed.
 */
#include "platform/Errors.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace platform;

namespace {
// Only builds a path and creates nothing; the names are fixed, so each test needs its own.
std::string tempPath(const std::string& name)
{
    return pathToUtf8(std::filesystem::temp_directory_path() / ("qv7_files_" + name));
}
}  // namespace

TEST(Files, AtomicWriteReplacesAndReadsBack)
{
    const std::string path = tempPath("atomic.txt");
    writeFileAtomically(path, {'o', 'l', 'd'});
    writeFileAtomically(path, {'n', 'e', 'w', '!'});
    EXPECT_EQ(readFileBytes(path), (std::vector<std::uint8_t>{'n', 'e', 'w', '!'}));
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        EXPECT_EQ(entry.path().filename().string().rfind("atomic.txt.tmp", 0), std::string::npos);
    EXPECT_TRUE(removeFile(path));
    // A second removal finds nothing and returns false instead of throwing.
    EXPECT_FALSE(removeFile(path));
}

TEST(Files, MissingAndOversizedFilesRaiseFileError)
{
    EXPECT_THROW(readFileBytes(tempPath("does-not-exist")), FileError);
    const std::string path = tempPath("big.bin");
    writeFileAtomically(path, std::vector<std::uint8_t>(10, 1));
    // The size limit is inclusive: 10 bytes fail at 9 and pass at 10.
    EXPECT_THROW(readFileBytes(path, 9), FileError);
    EXPECT_EQ(readFileBytes(path, 10).size(), 10u);
    removeFile(path);
}

TEST(Files, WriteIntoMissingFolderRaisesFileError)
{
    // Missing parent folders are not created.
    EXPECT_THROW(writeFileAtomically(tempPath("no/such/dir/x"), {1}), FileError);
}
