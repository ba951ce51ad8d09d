// Runs qv7flash-cli (path in QV7_CLI) as a real process for the integration
// tests: unattended (stdin from /dev/null), stdout and stderr captured together.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace clitest {

struct CliResult {
    int status = -1;     // exit status; -1 when it did not exit normally
    std::string output;  // stdout and stderr together
};

// `arguments` are already quoted for the shell; `environment` ("NAME='value'
// ...", quoted the same way) is set for this run only.
// `program` is the path of a qv7flash-cli (QV7_CLI, or a copy of it).
inline CliResult cliAt(const std::string& program, const std::string& arguments, const std::string& environment = "")
{
    const std::string command =
        (environment.empty() ? "" : "env " + environment + " ") + "'" + program + "' " + arguments + " </dev/null 2>&1";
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

inline CliResult cliWithEnvironment(const std::string& environment, const std::string& arguments)
{
    return cliAt(QV7_CLI, arguments, environment);
}

inline CliResult cli(const std::string& arguments) { return cliWithEnvironment("", arguments); }

}  // namespace clitest
