// Start-up in the order the window runs it, and close.
#include "UpdaterFixture.h"

namespace updatetest {
namespace {

// Runs the updater's FormCreate against a simulated cable and board and checks what the console,
// the form and the fake driver show afterwards. The fixture builds the updater but does not start
// it, so a test first attaches the cable and writes its files, then calls FormCreate through
// runAction. A start-up that gets as far as the connect clears the console: says() sees only the
// lines still standing, while everSaid() searches the full record in allLines. The last test goes
// on to FormDestroy and checks what it closes and resets.
class StartupTest : public UpdaterTest {};

// The empty first argument keeps the fixture's temporary folder as the release folder, so the
// blank is in the program's folder alone.
class BlankFolderTest : public UpdaterTest {
protected:
    // The program's folder, first blank at position 12.
    BlankFolderTest() : UpdaterTest({}, "/tmp/qv7_ab c/") {}
};

class BlankReleaseFolderTest : public UpdaterTest {
protected:
    // The base constructor needs the path before this object's own parts exist, which a static
    // function allows. The folder itself is created afterwards, in time because FormCreate runs
    // only in the test body.
    BlankReleaseFolderTest() : UpdaterTest(releaseDir(), "/opt/qv7flash/")
    {
        std::filesystem::create_directories(releaseDir());
    }
    // The fixture removes only its own dir_, so this second folder has to be removed here.
    ~BlankReleaseFolderTest() override { std::filesystem::remove_all(releaseDir()); }

    static std::string releaseDir()
    {
        // The process id keeps parallel test processes apart, yet repeated calls within one
        // process give the same path, so creation and removal meet the same folder. The closing
        // slash matches the form of appDir().
        return (std::filesystem::temp_directory_path() / ("qv7 release " + std::to_string(::getpid()))).string() + "/";
    }
};

// Blanks in the release folder are no installation error: start-up goes on
// to look for the configuration there and to connect.
TEST_F(BlankReleaseFolderTest, StartUpGoesOnInAReleaseFolderWithBlanks)
{
    attachCable(7);
    updater_->runAction([&] { updater_->FormCreate(); });

    EXPECT_FALSE(updater_->installationError);
    EXPECT_FALSE(everSaid("Installation error!"));
    EXPECT_TRUE(everSaid("##### Error: Config file qv7_flash_config.ini not found"));
    EXPECT_TRUE(form_.connectEnabled.get());
    EXPECT_EQ(updater_->lastConnect, update::ConnectOutcome::Confirmed);
}

TEST_F(BlankFolderTest, InstallationErrorBlockWithCaretUnderTheBlank)
{
    attachCable(7);
    updater_->runAction([&] { updater_->FormCreate(); });

    const std::string hashes(54, '#');
    // The whole console is compared, so a single extra line fails the test. "/tmp/qv7_ab" has 11
    // characters, hence 11 spaces put the caret in column 12, under the blank.
    EXPECT_EQ(console(), (std::vector<std::string>{hashes, "Installation error!",
                                                   "Path of QV Flash app contains blank(s):", "", "/tmp/qv7_ab c/",
                                                   std::string(11, ' ') + "^", "",
                                                   "Please rename folder indicated and retry.",
                                                   "Hint: You may replace spaces by underscore ( _ ).", hashes}));
    EXPECT_FALSE(form_.connectEnabled.get());
    EXPECT_FALSE(form_.updateEnabled.get());
    EXPECT_TRUE(updater_->installationError);
    EXPECT_EQ(fake_->callCount("FT_CreateDeviceInfoList"), 0);  // no automatic connect
    EXPECT_EQ(form_.caption.get(), "QV7 Flash 4.2");
    EXPECT_EQ(form_.labelVersionInfo.get(), "QV7 Flash Update");
}

// A front end's note on its release folder (a remembered one forgotten)
// stays on the console after the connection's lines, and is said once.
TEST_F(StartupTest, TheFrontEndsNoteEndsTheFirstStartUpOnly)
{
    attachCable(7);
    const std::string note = "##### Warning: The release folder chosen last, /gone, holds no qv7_flash_config.ini "
                             "any more; it is forgotten";
    updater_->startUpNotes.push_back(note);
    updater_->runAction([&] { updater_->FormCreate(); });
    ASSERT_TRUE(says(note));
    // The note is last but one because one more line closes the start-up's output.
    EXPECT_EQ(console()[console().size() - 2], note);
    EXPECT_EQ(updater_->lastConnect, update::ConnectOutcome::Confirmed);

    updater_->runAction([&] { updater_->FormCreate(); });
    // This needs says(): everSaid() would still find the note from the first start-up.
    EXPECT_FALSE(says(note));
}

TEST_F(StartupTest, NoConfigurationFileIsReportedUntilTheConnectClearsTheConsole)
{
    attachCable(7);
    updater_->runAction([&] { updater_->FormCreate(); });

    EXPECT_TRUE(everSaid("##### Error: Missing file QV7_FLASH_CONFIG.INI"));
    EXPECT_TRUE(everSaid("##### Error: Config file qv7_flash_config.ini not found"));
    // The same line passes everSaid() above and fails says() here, which shows that it was written
    // and then cleared.
    EXPECT_FALSE(says("##### Error: Config file qv7_flash_config.ini not found"));
    // A confirmed board without a configuration leaves Update disabled; the
    // release check says why after the connection's lines.
    EXPECT_EQ(updater_->lastConnect, update::ConnectOutcome::Confirmed);
    EXPECT_FALSE(form_.updateEnabled.get());
    EXPECT_TRUE(says("##### Error: Release check found problems; Update will not start until they are fixed:"));
    EXPECT_TRUE(says("##### Error: qv7_flash_config.ini: not found in the release folder " + updater_->AppDir));
    EXPECT_TRUE(says("##### Choose the release folder with File > Choose Release Folder..."));
    // No version to name: the heading names none, not a bare "#".
    EXPECT_EQ(form_.labelVersionInfo.get(), "QV7 Flash Update");
    EXPECT_EQ(console().back(), "");
}

TEST_F(StartupTest, ConfigurationIsLoadedShownAndThenTheBoardConnected)
{
    attachCable(7);
    writeFile("qv7_flash_config.ini",
              "firmware_name=QV7 Release 4.2\r\nfirmware_version=4.2\r\navr_filename=fw.hex\r\n"
              "fpga_filename=fpga.bin\r\nrestore_organ=TRUE\r\n");
    writeFile("fw.hex", "x");
    writeFile("fpga.bin", "x");
    writeFile("avrdude", "x");
    writeFile("avrdude.conf", "x");
    std::size_t linesBeforeConnect = 0;
    // allLines keeps growing across clears, so its size at this moment marks where the connect's
    // output begins. The test for 0 holds on to the first mark when the console is cleared again.
    // Without any clear the mark stays 0, and the comparison below fails on an empty list.
    form_.console.onCleared = [&] {
        if (linesBeforeConnect == 0) linesBeforeConnect = allLines.size();
    };
    updater_->runAction([&] { updater_->FormCreate(); });
    const std::vector<std::string> beforeConnect(allLines.begin(), allLines.begin() + linesBeforeConnect);

    EXPECT_EQ(beforeConnect,
              (std::vector<std::string>{"", "Using config file: qv7_flash_config.ini", "in directory:", appDir(), "",
                                        "Configuration for QV7 Release 4.2", "Using HEX  file: fw.hex",
                                        "Using FPGA file: fpga.bin", "New Firmware Version: 4.2"}));
    EXPECT_EQ(form_.labelVersionInfo.get(), "QV7 Flash Update to #4.2");
    EXPECT_EQ(form_.configNameLabel.get(), "qv7_flash_config.ini");
    EXPECT_EQ(form_.configName.get(), "QV7 Release 4.2");
    // The file has five lines, and the line end after the last one adds no empty sixth.
    EXPECT_EQ(form_.editorLines.get().size(), 5u);
    EXPECT_EQ(form_.deviceView.get(), "Connected");
    EXPECT_TRUE(form_.restoreOrgan.get());
    EXPECT_TRUE(form_.updateEnabled.get());
    EXPECT_TRUE(prompts_.errors.empty());
}

TEST_F(StartupTest, UnconvertibleVersionEndsStartUpBeforeTheConnect)
{
    attachCable(7);
    writeFile("qv7_flash_config.ini", "firmware_name=x\r\nfirmware_version=four\r\n");
    updater_->runAction([&] { updater_->FormCreate(); });
    EXPECT_EQ(prompts_.errors.size(), 1u);
    // Listing the devices is the connect's first trace in the fake driver, so a count of 0 shows
    // that start-up stopped before it, although a cable is attached.
    EXPECT_EQ(fake_->callCount("FT_CreateDeviceInfoList"), 0);
    EXPECT_FALSE(everSaid("New Firmware Version: four"));
}

TEST_F(StartupTest, CloseClosesTheDeviceAndReleasesTheWrapper)
{
    attachCable(7);
    updater_->runAction([&] { updater_->FormCreate(); });
    // Without an open device the check after FormDestroy would pass without proving anything.
    ASSERT_TRUE(fake_->isOpen("QV7A0001"));
    // A position other than 0 makes the reset by FormDestroy visible.
    updater_->setProgress(9);
    updater_->FormDestroy();
    EXPECT_FALSE(fake_->isOpen("QV7A0001"));
    EXPECT_EQ(com_->wrapper(), nullptr);
    EXPECT_FALSE(form_.updateEnabled.get());
    EXPECT_EQ(form_.progressPosition.get(), 0);
}

}  // namespace
}  // namespace updatetest
