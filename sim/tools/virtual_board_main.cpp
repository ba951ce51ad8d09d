// qv7-virtual-board: one virtual QV7 board on a pseudo-terminal, until
// interrupted. Prints the port's path as its first line on stdout.
#include "sim/VirtualProvider.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include <pthread.h>
#include <unistd.h>

namespace {

// Turns the arguments into one knob string, builds a virtual board from it and keeps that board
// until SIGINT, SIGTERM or SIGHUP arrives. The signals are blocked before the provider is built
// and then taken by sigwait, so an interrupt ends the program by leaving the try block, which
// destroys the provider. Standard output carries the port's path or the help text; the board's
// description and errors go to standard error. The exit code is 2 for a refused argument and 1 for
// a failure.
void usage(std::ostream& out)
{
    out << "Usage: qv7-virtual-board [--link=PATH] [KNOB ...]\n\n"
           "Serves a virtual QV7 board on a pseudo-terminal and prints its path.\n"
           "The line protocol and, after \"9980=0\", the STK500 bootloader answer there.\n"
           "  --link=PATH        also make PATH a link to the port\n"
           "Knobs (each one argument, with or without leading --):\n"
        << sim::knobHelp();
}

}  // namespace

int main(int argc, char** argv)
{
    std::string knobs;
    std::string extraLink;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        }
        if (arg.rfind("--link=", 0) == 0) {
            extraLink = arg.substr(7);
            continue;
        }
        // Commas separate the knobs in the joined string, so x=1,y=2 would otherwise pass as two
        // knobs from one argument.
        if (arg.find(',') != std::string::npos) {
            std::cerr << "qv7-virtual-board: one knob per argument, no commas: " << arg << "\n";
            return 2;
        }
        knobs += (knobs.empty() ? "" : ",") + arg;
    }

    // Signals are taken by sigwait below; block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Threads started later inherit this mask. Without it a signal could end the process by its
    // default action and leave the link behind.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        sim::VirtualProvider provider(std::make_unique<platform::SteadyClock>(), knobs);
        sim::VirtualDevice& board = provider.device(0);
        std::string path = board.portPath();
        if (!extraLink.empty()) {
            ::unlink(extraLink.c_str());
            if (::symlink(path.c_str(), extraLink.c_str()) != 0) {
                std::cerr << "qv7-virtual-board: cannot create link " << extraLink << ": " << std::strerror(errno) << "\n";
                return 1;
            }
            path = extraLink;
        }
        const sim::BoardState s = board.state();
        // std::endl flushes, so a program reading from a pipe gets the path now and not when the
        // process ends.
        std::cout << path << std::endl;
        std::cerr << "Virtual QV7 board on " << path << " (" << board.terminalPath() << "): FW "
                  << (s.firmwareVersion.empty() ? "none (bootloader)" : s.firmwareVersion + ", " + s.firmwareName)
                  << ", FPGA #" << s.fpgaDate << ", user \"" << s.userName << "\". Interrupt to end." << std::endl;
        int sig = 0;
        sigwait(&signals, &sig);
        if (!extraLink.empty()) ::unlink(extraLink.c_str());
    } catch (const std::exception& e) {
        std::cerr << "qv7-virtual-board: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
