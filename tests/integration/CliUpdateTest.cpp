// qv7flash-cli update as a real process on the built-in virtual board with
// the demo release and the system's avrdude: unattended answers at the
// boot-failure box and the exit status of an update that ended early.
#include "sim/DemoRelease.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct CliResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};

// `arguments` are quoted for the shell; stdin is /dev/null (unattended).
CliResult cli(const std::string& arguments)
{
    const std::string command = std::string("'") + QV7_CLI + "' " + arguments + " </dev/null 2>&1";
    CliResult r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.output.append(buffer.data(), got);
    const int raw = ::pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(CliUpdate, ABoardThatNeverBootsEndsTheUpdateEarly)
{
    if (!fs::exists("/usr/bin/avrdude") || !fs::exists("/etc/avrdude.conf"))
        GTEST_SKIP() << "avrdude is not installed (scripts/install-deps.sh installs it)";
    const fs::path dir = fs::temp_directory_path() / ("qv7_cli_update_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    sim::DemoRelease::write(dir.string());

    struct Case {
        std::string answers;
        std::size_t okAnswers;  // boot-failure boxes answered OK before the Cancel
    } cases[] = {{"", 0}, {"--yes --retries 1", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        const CliResult r = cli("update --virtual-board no-pacing,no-boot --app-dir '" + dir.string() + "' " + c.answers);
        EXPECT_EQ(r.status, 9) << r.output;
        EXPECT_NE(r.output.find("avrdude done.  Thank you."), std::string::npos) << r.output;
        EXPECT_EQ(occurrences(r.output, "*** Warning: Boot sequence failed. \n"), c.okAnswers + 1) << r.output;
        EXPECT_EQ(occurrences(r.output, "    -> OK\n"), c.okAnswers) << r.output;
        EXPECT_EQ(occurrences(r.output, "    -> Cancel\n"), 1u) << r.output;
        EXPECT_EQ(r.output.find("Finished."), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir / "qv7_update_log.txt"));
    }
    fs::remove_all(dir);
}

}  // namespace
