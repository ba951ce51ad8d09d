// qv7-virtual-board: one virtual QV7 board on a pseudo-terminal, until
// interrupted. Prints the port's path as its first line on stdout.
#include "sim/Knobs.h"
#include "sim/VirtualProvider.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <pthread.h>
#include <unistd.h>

namespace {

constexpr const char* kProgram = "qv7-virtual-board";

// The knobs as option lines ("  --name=V  what"), one per line, so that the
// help reads as a list and help2man makes one man-page entry of each.
std::string knobOptionLines()
{
    // Each help line is cut at its first non-blank run, which is the name, and at the next one,
    // which starts the description. "  abc=N  text" gives name "abc=N" and what = 9; "  --abc=N"
    // has 9 characters, so 15 spaces bring "text" to column 24, where usage() also puts its own
    // option texts.
    std::istringstream in(sim::knobHelp());
    std::string out, line;
    while (std::getline(in, line)) {
        const auto start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        // A line with a name alone has no blank after it; nameEnd is then npos, substr takes the
        // rest of the line and the entry gets no description.
        const auto nameEnd = line.find(' ', start);
        const std::string name = line.substr(start, nameEnd - start);
        const auto what = nameEnd == std::string::npos ? std::string::npos : line.find_first_not_of(' ', nameEnd);
        std::string entry = "  --" + name;
        // A name that reaches column 24 still gets two spaces, so it never runs into its
        // description.
        if (what != std::string::npos) entry += std::string(entry.size() < 24 ? 24 - entry.size() : 2, ' ') + line.substr(what);
        out += entry + '\n';
    }
    return out;
}

void usage(std::ostream& out)
{
    out << "Usage: " << kProgram << " [--link=PATH] [KNOB ...]\n\n"
           "Serves a virtual QV7 board on a pseudo-terminal and prints its path.\n"
           "The line protocol and, after \"9980=0\", the STK500 bootloader answer there.\n\n"
           "Options:\n"
           "  --link=PATH           also make PATH a link to the port\n"
           "  --help, -h            show this help\n"
           "  --version             show the version\n\n"
           "Knobs (each one argument, with or without the leading --):\n"
        << knobOptionLines()
        << "\nExit statuses: 0 ended by a signal, 1 the board could not be served, 2 bad usage\n"
           "(an unknown option or knob, a bad knob value).\n";
}

// Answers the exit status as well, so main() can return the call directly.
int usageError(const std::string& message)
{
    std::cerr << kProgram << ": " << message << "\nTry '" << kProgram << " --help'.\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // The knob arguments joined by commas, the one text that both parseKnobs() and the provider
    // get.
    std::string knobs;
    std::string extraLink;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Answered as soon as it is met: knobs before it have not been parsed yet, so a bad one
        // does not keep the help from showing.
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        }
        if (arg == "--version") {
            std::cout << kProgram << ' ' << QV7_VERSION << '\n';
            return 0;
        }
        if (arg.rfind("--link=", 0) == 0) {
            // 7 is the length of "--link=". An empty PATH leaves extraLink empty, which means no
            // link; of several, the last one counts.
            extraLink = arg.substr(7);
            continue;
        }
        // The comma separates knobs in the joined text, so an argument "a=1,b=2" would turn into
        // two knobs. Link paths were taken above and may hold commas.
        if (arg.find(',') != std::string::npos) return usageError("one knob per argument, no commas: " + arg);
        knobs += (knobs.empty() ? "" : ",") + arg;
    }
    // An unknown option or knob, or a knob's bad value, is bad usage.
    try {
        // Called for its exception only, the result is dropped. Checking here makes a bad knob end
        // with status 2; inside the later try block it would end with 1.
        sim::parseKnobs(knobs);
    } catch (const std::invalid_argument& e) {
        return usageError(e.what());
    }

    // Signals are taken by sigwait below; block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // New threads inherit this mask, so no thread of the board takes the signal in place of
    // sigwait. One that arrives before sigwait is reached stays pending and is picked up there.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        sim::VirtualProvider provider(std::make_unique<platform::SteadyClock>(), knobs);
        sim::VirtualDevice& board = provider.device(0);
        std::string path = board.portPath();
        if (!extraLink.empty()) {
            ::unlink(extraLink.c_str());
            // symlink refuses a name that already exists, hence the unlink before it.
            if (::symlink(path.c_str(), extraLink.c_str()) != 0) {
                std::cerr << "qv7-virtual-board: cannot create link " << extraLink << ": " << std::strerror(errno) << "\n";
                return 1;
            }
            path = extraLink;
        }
        const sim::BoardState s = board.state();
        // endl flushes: a script reading this through a pipe gets the path at once, although the
        // process now waits. Everything else about the running board goes to stderr.
        std::cout << path << std::endl;
        std::cerr << "Virtual QV7 board on " << path << " (" << board.terminalPath() << "): FW "
                  << (s.firmwareVersion.empty() ? "none (bootloader)" : s.firmwareVersion + ", " + s.firmwareName)
                  << ", FPGA #" << s.fpgaDate << ", user \"" << s.userName << "\". Interrupt to end." << std::endl;
        int sig = 0;
        // Which of the three signals came makes no difference; each leads to status 0.
        sigwait(&signals, &sig);
        // The link goes while the provider still lives; the provider ends with this block.
        if (!extraLink.empty()) ::unlink(extraLink.c_str());
    } catch (const std::exception& e) {
        std::cerr << "qv7-virtual-board: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
