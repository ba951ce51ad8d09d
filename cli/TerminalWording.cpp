/*
 * Rewrites messages made for a window so that they make sense on a command line. Fixed phrases are
 * swapped by a table, the "Connected to" line gets the system's name for its port, and the
 * missing-cable message is built in three forms from one problem text. The functions keep no state
 * between calls.
 */
#include "cli/TerminalWording.h"

#include "cli/Terminal.h"

#include <cctype>
#include <utility>

namespace cli {
namespace {

// The window's words and the terminal's, longest first where one holds another.
const std::pair<const char*, const char*> kWords[] = {
    {"Press Connect to choose one.", "Run the command again to choose one, or name it with --device N."},
    {"Press Connect first.", "Check it with \"qv7flash-cli connect\" first."},
    {"then press Connect.", "then run the command again."},
    {"File > Choose Release Folder...", "--app-dir DIR"},
    {"Click OK", "Answer OK"},
    {"click OK", "answer OK"},
};

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty, or the loop would never end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string terminalText(const std::string& text)
{
    std::string out = text;
    for (const auto& [window, terminal] : kWords) replaceAll(out, window, terminal);
    return out;
}

// With a port namer that returns "/dev/ttyUSB0" for 5, "Connected to X on COM5" becomes "Connected
// to X on /dev/ttyUSB0".
std::string terminalLine(const std::string& line, const PortNamer& portName)
{
    static const std::string kConnected = "Connected to ";
    static const std::string kOnCom = " on COM";
    if (line.rfind(kConnected, 0) == 0) {
        // The last match is taken, since the device's own text may contain the same words.
        const std::size_t on = line.rfind(kOnCom);
        const std::string digits = on == std::string::npos ? "" : line.substr(on + kOnCom.size());
        // With at most two characters, checking the first and the last covers them all, and stoi
        // can neither fail nor overflow.
        const bool number = !digits.empty() && digits.size() <= 2 &&
                            std::isdigit(static_cast<unsigned char>(digits[0])) &&
                            std::isdigit(static_cast<unsigned char>(digits.back()));
        if (number && portName) {
            const std::string port = portName(std::stoi(digits));
            // An empty name, or one equal to the COM name, falls through to the phrase table.
            if (!port.empty() && port != "COM" + digits) {
                const std::string device = line.substr(0, on);
                // A device text that already ends in the port's name does not get it twice.
                if (device.size() >= port.size() && device.compare(device.size() - port.size(), port.size(), port) == 0)
                    return device;
                return device + " on " + port;
            }
        }
    }
    return terminalText(line);
}

std::string noCableText(const std::string& problem)
{
    return "No FTDI cable found" + (problem.empty() ? std::string() : ": " + problem);
}

std::string noCableLine(const std::string& problem) { return "##### Error: " + noCableText(problem); }

std::string noCableBoxText(const std::string& problem)
{
    // The full stop is added here, so `problem` should come without one.
    std::string text = "No FTDI cable found.";
    if (!problem.empty()) text += "\r" + problem + ".";
    return text + "\r" + cableCheckAdvice();
}

}  // namespace cli
