// The command line's words for the window's: buttons, the folder menu, and
// COM port numbers on a system whose ports have names.
#include "cli/TerminalWording.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalWording, ConsoleLinesAsTheTerminalShowsThem)
{
    // Stands in for a system with named ports: 0 and 3 have a name, and an empty result means the
    // port has none.
    const cli::PortNamer linux = [](int n) { return n == 0 ? "/dev/ttyUSB0" : n == 3 ? "/dev/pts/3" : ""; };
    const cli::PortNamer windows = [](int n) { return "COM" + std::to_string(n); };
    // namer points at one of the two functions above, so the same kind of line can be tried on
    // both systems. A port number is replaced by its name, except that "on COM3" is dropped where
    // the line already holds that name, which would otherwise appear twice. A port without a name
    // keeps its number, and a line with nothing to reword comes back unchanged.
    struct Case {
        const char* line;
        const cli::PortNamer* namer;
        const char* shown;
    } cases[] = {
        {"Connected to FT232R USB UART on COM0", &linux, "Connected to FT232R USB UART on /dev/ttyUSB0"},
        {"Connected to Serial port /dev/pts/3 on COM3", &linux, "Connected to Serial port /dev/pts/3"},
        {"Connected to FT232R USB UART on COM7", &linux, "Connected to FT232R USB UART on COM7"},  // unnamed
        {"Connected to FT232R USB UART on COM12", &windows, "Connected to FT232R USB UART on COM12"},
        {"Reconnect USB, power up QV7 and click OK.", &linux, "Reconnect USB, power up QV7 and answer OK."},
        {"No USB device chosen: no QV7 board is connected. Press Connect to choose one.", &linux,
         "No USB device chosen: no QV7 board is connected. Run the command again to choose one, or name it with "
         "--device N."},
        {"Plug the USB cable in again, switch QV7 off and on, then press Connect.", &linux,
         "Plug the USB cable in again, switch QV7 off and on, then run the command again."},
        {"##### Choose the release folder with File > Choose Release Folder...", &linux,
         "##### Choose the release folder with --app-dir DIR"},
        {"Using HEX  file: qv7_controller_4.2.hex", &linux, "Using HEX  file: qv7_controller_4.2.hex"},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::terminalLine(c.line, *c.namer), c.shown) << c.line;
}

TEST(TerminalWording, NoCableBoxNamesTheProblemAndHowToCheck)
{
    const std::string box = cli::noCableBoxText("port /dev/ttyUSB7 does not exist");
    // The problem gets a line of its own and a closing full stop; rfind at position 0 makes this a
    // test of the beginning only.
    EXPECT_EQ(box.rfind("No FTDI cable found.\rport /dev/ttyUSB7 does not exist.\r", 0), 0u) << box;
    EXPECT_NE(box.find("--port"), std::string::npos);
    EXPECT_EQ(box.find("Power off"), std::string::npos);
    // With no problem to name, the line stays the bare error, without a separator left hanging at
    // its end.
    EXPECT_EQ(cli::noCableLine(""), "##### Error: No FTDI cable found");
}

}  // namespace
