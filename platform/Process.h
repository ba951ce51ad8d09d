// Starting an outside program (avrdude) and waiting for it. The program gets
// an argument list: no shell, no quoting, so nothing in a file name can turn
// into an option or a command.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
    bool started = false;   // false: the program could not be started
    int exitCode = -1;      // meaningful when started and not ended by us
    bool endedByUs = false; // whileRunning asked to end it
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    // Starts `program` with `arguments` in `workingDir` (hidden, no console
    // window, no inherited handles) and waits for its end. While it runs,
    // calls `whileRunning` after each wait of up to 50 ms; when that answers
    // false the child is ended (exit code -1). Never throws for a program
    // that cannot be started: answers started = false.
    virtual ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& workingDir, const std::function<bool()>& whileRunning) = 0;
};

// The operating system's runner (posix_spawn / CreateProcessW).
std::unique_ptr<ProcessRunner> makeSystemProcessRunner();

}  // namespace platform
