// qv7flash-cli through the d2xx provider as a real process: the virtual
// board's stand-in library is loaded under FTDI's library name from
// QV7_D2XX_STAND_IN_DIR (LD_LIBRARY_PATH), its boards set by
// QV7_VIRTUAL_BOARD. A whole update with the demo release and the system's
// avrdude on the board's bootloader, and the library's absence.
#include "sim/DemoRelease.h"

#include "CliProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using clitest::cli;

// The command line of qv7flash-cli with the stand-in library on the search path.
clitest::CliResult cliWithStandIn(const std::string& knobs, const std::string& arguments)
{
    const std::string env = "LD_LIBRARY_PATH='" + std::string(QV7_D2XX_STAND_IN_DIR) + "' QV7_VIRTUAL_BOARD='" +
                            knobs + "'";
    return clitest::cliWithEnvironment(env, arguments);
}

TEST(CliD2xx, WithoutTheLibraryThereIsNoDeviceAndTheReasonIsSaid)
{
    const auto r = cli("devices --provider d2xx");
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_NE(r.output.find("d2xx: libftd2xx.so"), std::string::npos) << r.output;
}

TEST(CliD2xx, DevicesNameTheirProvider)
{
    const auto r = cliWithStandIn("devices=2", "devices --provider d2xx");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "0\tQV7A0001\tFT232R USB UART\td2xx\t-\n1\tQV7A0002\tFT232R USB UART\td2xx\t-\n");
}

TEST(CliD2xx, AWholeUpdateThroughTheLibrary)
{
    if (!fs::exists("/usr/bin/avrdude") || !fs::exists("/etc/avrdude.conf"))
        GTEST_SKIP() << "avrdude is not installed (scripts/install-deps.sh installs it)";
    const fs::path dir = fs::temp_directory_path() / ("qv7_cli_d2xx_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    sim::DemoRelease::write(dir.string());

    const auto r = cliWithStandIn("no-pacing,fpga-erase-ms=0,slot-erase-ms=0,boot-ms=300",
                                  "update --provider d2xx --yes --app-dir '" + dir.string() + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Connected to FT232R USB UART on /"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("avrdude done.  Thank you."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("*** Information: Operation succesfull."), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(dir / "qv7_update_log.txt"));
    fs::remove_all(dir);
}

}  // namespace
