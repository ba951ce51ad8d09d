// Where avrdude and its configuration are taken from: the program's folder
// first (Windows: where the installer puts them), then the release folder,
// then the system's; each file on its own.
#include "release/AvrdudeLocation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(AvrdudeLocation, ProgramFolderBeforeReleaseFolderBeforeSystem)
{
    const fs::path base = fs::temp_directory_path() / "qv7-avrdude-location";
    fs::remove_all(base);
    for (const char* d : {"program", "release", "system"}) fs::create_directories(base / d);
    const std::string program = (base / "program").string() + "/";
    const std::string release = (base / "release").string() + "/";
    const std::string systemProgram = (base / "system" / "avrdude").string();
    const std::string systemConf = (base / "system" / "avrdude.conf").string();
    const auto touch = [](const std::string& path) { std::ofstream(path) << ""; };
    touch(systemProgram);
    touch(systemConf);

    struct Step {
        std::vector<std::string> add;  // files created before this look-up
        std::string program, conf;     // what is found
    };
    const std::vector<Step> steps = {
        {{}, systemProgram, systemConf},
        {{release + "avrdude"}, release + "avrdude", systemConf},
        {{release + "avrdude.exe", release + "avrdude.conf"}, release + "avrdude.exe", release + "avrdude.conf"},
        {{program + "avrdude.conf"}, release + "avrdude.exe", program + "avrdude.conf"},
        {{program + "avrdude.exe"}, program + "avrdude.exe", program + "avrdude.conf"},
    };
    for (const Step& s : steps) {
        for (const std::string& f : s.add) touch(f);
        const release::AvrdudeLocation found = release::locateAvrdude(program, release, systemProgram, systemConf);
        EXPECT_EQ(found.program, s.program);
        EXPECT_EQ(found.conf, s.conf);
    }
    // Without a program folder (elsewhere than on Windows) the release
    // folder's come first.
    const release::AvrdudeLocation found = release::locateAvrdude("", release, systemProgram, systemConf);
    EXPECT_EQ(found.program, release + "avrdude.exe");
    EXPECT_EQ(found.conf, release + "avrdude.conf");
    fs::remove_all(base);
}

}  // namespace
