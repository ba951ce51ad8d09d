// The update configuration: reading the settings, the file check, and the
// editor's file saved back the way it was read.
#include "UpdaterFixture.h"

#include "platform/Errors.h"

namespace updatetest {
namespace {

// Most checks here put lines into the form's editor, let the updater parse them, and compare three
// places: the settings, the form fields and the console lines in allLines. A parse first reads the
// values and then looks for the configured files in the application folder; a missing one is
// reported and switches Update off. The file tests go the whole way from disk through the editor
// and back. configReady must be set before the Open and Save buttons do anything, so the
// constructor sets it for each test.
class ConfigurationTest : public UpdaterTest {
protected:
    ConfigurationTest() { updater_->configReady = true; }

    // Goes through the editor as a user's edit would. The updater is kept between calls, so a
    // second parse() in a test starts from the settings the first one left.
    void parse(std::vector<std::string> lines)
    {
        form_.editorLines.set(std::move(lines));
        updater_->parseConfiguration();
    }
    const release::UpdateSettings& settings() const { return updater_->settings; }
};

TEST(ConfigLinesTest, LookupRules)
{
    // Lookup is tried on the bare class, without the updater. Names are matched whole, blanks
    // included, and a name that is not found gives the same empty text as one with an empty value.
    release::ConfigLines lines;
    lines.assign({"no separator here", "Firmware_NAME=First", "firmware_name=Second", "avr_filename =with blank",
                  "fpga_filename= lead", "empty=", "=nameless", "a=b=c"});
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {
        {"firmware_name", "First"},   // letter case ignored, the first line wins
        {"FIRMWARE_NAME", "First"},
        {"avr_filename", ""},         // "avr_filename " is another name
        {"fpga_filename", " lead"},   // a blank after "=" stays part of the value
        {"empty", ""},
        {"a", "b=c"},                 // the name ends at the first "="
        {"", "nameless"},
        {"missing", ""},
        {"no separator here", ""},    // a line without "=" has no name
    };
    for (const auto& c : cases) EXPECT_EQ(lines.value(c.key), c.value) << c.key;
}

TEST_F(ConfigurationTest, SettingsAndRestoreFlags)
{
    // Set beforehand, so the false expected below can only come from the parse writing the field.
    form_.restorePresets.set(true);
    parse({"[General]", "firmware_name=Release 7", "firmware_version=4.25", "RESTORE_ORGAN=true",
           "restore_presets= TRUE", "restore_midi=TrUe", "new_user_name=St. Mary", "scancore3_filename=sc3.bin",
           "taper4_filename=t4.bin", "dsp_rev_filename=dsp.bin", "fir_coeff_filename=fir.bin"});

    EXPECT_EQ(settings().firmware_name, "Release 7");
    EXPECT_DOUBLE_EQ(settings().ConfigFirmwareVersion, 4.25);
    EXPECT_EQ(form_.configName.get(), "Release 7");
    EXPECT_TRUE(form_.restoreOrgan.get());
    EXPECT_FALSE(form_.restorePresets.get());  // " TRUE" is not TRUE
    EXPECT_TRUE(form_.restoreMidi.get());
    EXPECT_EQ(settings().new_user_name, "St. Mary");
    // Scan core names count from 0 and taper names from 1, so scancore3 and taper4 both land at
    // index 3.
    EXPECT_EQ(settings().scancore_filename[3], "sc3.bin");
    EXPECT_EQ(settings().taper_filename[3], "t4.bin");
    EXPECT_EQ(settings().dsp_rev_filename, "dsp.bin");
    EXPECT_EQ(settings().fir_coeff_filename, "fir.bin");
    // The section header is kept as a line too: one header and ten settings make 11.
    EXPECT_EQ(updater_->configLines.lines().size(), 11u);
}

TEST_F(ConfigurationTest, ShortFirmwareVersionGivesZero)
{
    for (const char* v : {"4", "42"}) {
        // A value neither case can give, so the 0 below shows that the parse overwrote it. The
        // text itself is still stored in firmware_version.
        updater_->settings.ConfigFirmwareVersion = 9;
        parse({"firmware_name=x", std::string("firmware_version=") + v});
        EXPECT_EQ(settings().ConfigFirmwareVersion, 0) << v;
        EXPECT_EQ(settings().firmware_version, v);
    }
}

TEST_F(ConfigurationTest, UnconvertibleVersionEndsTheParse)
{
    // A good parse first, so that each field below tells how far the failing one came: a new value
    // was reached, an old one was not.
    parse({"firmware_name=Old", "firmware_version=4.2"});
    form_.restoreMidi.set(true);
    form_.editorLines.set({"firmware_name=New", "firmware_version=4.x", "avr_filename=fw.hex", "restore_midi=false"});
    EXPECT_THROW(updater_->parseConfiguration(), platform::ConversionError);

    EXPECT_EQ(settings().firmware_name, "New");      // read ...
    EXPECT_EQ(form_.configName.get(), "Old");        // ... but not yet shown
    // Was 4.2 after the first parse, so it is reset before the conversion that throws.
    EXPECT_EQ(settings().ConfigFirmwareVersion, 0);
    EXPECT_EQ(settings().avr_filename, "");
    EXPECT_TRUE(form_.restoreMidi.get());
    EXPECT_TRUE(allLines.empty());                   // the file check did not run
}

TEST_F(ConfigurationTest, EditorOfOneLineClearsFileNamesAndKeepsTheRest)
{
    parse({"firmware_name=Kept", "firmware_version=4.2", "avr_filename=fw.hex", "restore_organ=TRUE"});
    allLines.clear();
    // Switched on by hand, so that the parse has something to switch off.
    updater_->setProceed(true);
    parse({"firmware_name=Ignored"});
    EXPECT_EQ(settings().avr_filename, "");
    EXPECT_EQ(settings().firmware_name, "Kept");
    EXPECT_DOUBLE_EQ(settings().ConfigFirmwareVersion, 4.2);
    EXPECT_TRUE(form_.restoreOrgan.get());
    // Even the single line is not kept, which is why "Ignored" can't be looked up and the earlier
    // name stays.
    EXPECT_TRUE(updater_->configLines.lines().empty());
    EXPECT_TRUE(allLines.empty());
    // A configuration that holds nothing keeps Update disabled.
    EXPECT_FALSE(updater_->proceed());
}

TEST_F(ConfigurationTest, MissingConfiguredFilesAreReportedInCapitalsInOrder)
{
    writeFile("present.bin", "x");
    updater_->setProceed(true);
    updater_->setProgress(5);
    // Four names, two reports: present.bin exists, and the three-character "abc" is not looked
    // for. The tapers are checked before the FPGA file, although the FPGA line comes first here.
    parse({"firmware_name=x", "fpga_filename=qv7_fpga_2026.bin", "taper2_filename=Taper2.bin",
           "scancore0_filename=present.bin", "dsp_rev_filename=abc"});
    EXPECT_EQ(allLines, (std::vector<std::string>{"##### Error: Missing file TAPER2.BIN",
                                                  "##### Error: Missing file QV7_FPGA_2026.BIN"}));
    EXPECT_FALSE(updater_->proceed());
    EXPECT_EQ(form_.progressPosition.get(), 0);
}

// One search for the avrdude program and its configuration file: what lies in the application
// folder, which of the system's copies can be found, and the console lines this must give.
struct AvrdudeCase {
    const char* name;
    const char* avrFile;
    std::vector<std::string> inAppDir;
    bool systemProgram, systemConf;
    std::vector<std::string> errors;
};

class AvrdudeCheckTest : public ConfigurationTest, public ::testing::WithParamInterface<AvrdudeCase> {};

TEST_P(AvrdudeCheckTest, LooksInAppDirThenSystem)
{
    const auto& c = GetParam();
    for (const auto& f : c.inAppDir) writeFile(f, "x");
    writeFile("fw.hex", "x");
    // Both system files exist in every case; only the paths set below decide whether the updater
    // can find them.
    writeFile("sys_avrdude", "x");
    writeFile("sys_avrdude.conf", "x");
    // A missing program is a path to no file, a missing configuration file an empty path.
    updater_->env().systemAvrdude = c.systemProgram ? appDir() + "sys_avrdude" : appDir() + "absent";
    updater_->env().systemAvrdudeConf = c.systemConf ? appDir() + "sys_avrdude.conf" : "";
    parse({"firmware_name=x", std::string("avr_filename=") + c.avrFile});
    EXPECT_EQ(allLines, c.errors);
}

// The program and its configuration file are looked for separately: "PlainNameInAppDir" takes the
// first from the application folder and the second from the system. The names become part of the
// test names, where googletest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AvrdudeCheckTest,
    ::testing::Values(
        AvrdudeCase{"NotLookedForWithThreeCharacterName", "abc", {}, false, false, {}},
        AvrdudeCase{"NeitherThere", "fw.hex", {}, false, false,
                    {"##### Error: Missing file AVRDUDE.EXE", "##### Error: Missing file AVRDUDE.CONF"}},
        AvrdudeCase{"WindowsNamesInAppDir", "fw.hex", {"avrdude.exe", "avrdude.conf"}, false, false, {}},
        AvrdudeCase{"PlainNameInAppDir", "fw.hex", {"avrdude"}, false, true, {}},
        AvrdudeCase{"SystemFallback", "fw.hex", {}, true, true, {}},
        AvrdudeCase{"SystemProgramWithoutConf", "fw.hex", {}, true, false,
                    {"##### Error: Missing file AVRDUDE.CONF"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Files saved back unedited are byte-identical, whatever they were stored in.
struct RoundTrip {
    // Becomes the test's name; the bytes are the whole file, marks and line breaks included.
    const char* name;
    std::string bytes;
};

class RoundTripTest : public ConfigurationTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTripTest, SavedBackByteIdentical)
{
    // The editor is not touched between load and save, so encoding, byte order mark and last line
    // break must be remembered from the load.
    writeFile("qv7_flash_config.ini", GetParam().bytes);
    updater_->loadEditor(appDir() + "qv7_flash_config.ini");
    updater_->SaveConfigBtnClick();
    EXPECT_EQ(readFile(appDir() + "qv7_flash_config.ini"), GetParam().bytes);
}

std::string utf16le(const std::string& ascii, bool bom)
{
    // The length is given for the mark, and the zero bytes are added as single characters, since a
    // zero would end a plain C string. Only ASCII input works: each character becomes its own low
    // byte and a zero high byte, so "x" gives 78 00.
    std::string out = bom ? std::string("\xFF\xFE", 2) : std::string{};
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string utf16be(const std::string& ascii)
{
    std::string out("\xFE\xFF", 2);
    for (char c : ascii) {
        // High byte first, so "x" gives 00 78.
        out += '\0';
        out += c;
    }
    return out;
}

// The literal after the UTF-8 mark is split because the "f" of "firmware" is a hex digit and would
// be read as part of the \xBF escape. E4 F6 is not valid UTF-8, so that file has to be taken as
// Windows-1252, while C3 A4 without a mark has to stay UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Encodings, RoundTripTest,
    ::testing::Values(
        RoundTrip{"Utf8Bom", "\xEF\xBB\xBF" "firmware_name=Orgel \xC3\xA4\xC3\xB6\r\nfirmware_version=4.2\r\n"},
        RoundTrip{"Utf16Le", utf16le("firmware_name=x\r\nfirmware_version=4.2\r\n", true)},
        RoundTrip{"Utf16Be", utf16be("firmware_name=x\r\nfirmware_version=4.2\r\n")},
        RoundTrip{"AnsiWindows1252", "firmware_name=Orgel \xE4\xF6\r\nfirmware_version=4.2\r\n"},
        RoundTrip{"PlainUtf8", "firmware_name=Orgel \xC3\xA4\r\nfirmware_version=4.2\r\n"},
        RoundTrip{"NoFinalLineBreak", "firmware_name=x\r\nfirmware_version=4.2"},
        RoundTrip{"EmptyLastLines", "firmware_name=x\r\n\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigurationTest, OpenLoadsTheChosenFileAndSaveWritesItThere)
{
    const auto other = dir_ / "sub";
    std::filesystem::create_directories(other);
    const std::string chosen = (other / "qv7_flash_beta.ini").string();
    {
        // The block closes the stream, so the file is complete before the updater opens it.
        std::ofstream out(chosen, std::ios::binary);
        out << "firmware_name=Beta\r\nfirmware_version=4.3\r\n";
    }
    prompts_.fileChoice = chosen;
    updater_->OpenConfigBtnClick();

    ASSERT_EQ(prompts_.openRequests.size(), 1u);
    const auto& r = prompts_.openRequests[0];
    EXPECT_EQ(r.filter, "Config INI file|qv7_flash*.ini");
    EXPECT_EQ(r.title, "Open Configuration file (INI):");
    // The dialog starts from the file in use, not from the one about to be chosen.
    EXPECT_EQ(r.fileName, appDir() + "qv7_flash_config.ini");
    EXPECT_EQ(r.initialDir, appDir());
    EXPECT_EQ(form_.configNameLabel.get(), "qv7_flash_beta.ini");
    EXPECT_EQ(settings().firmware_name, "Beta");

    // Lines in the editor carry no breaks; saving joins them with CR LF and ends the last one too,
    // as the loaded file did.
    form_.editorLines.set({"firmware_name=Beta 2", "firmware_version=4.3"});
    updater_->setProceed(true);
    updater_->SaveConfigBtnClick();
    EXPECT_EQ(readFile(chosen), "firmware_name=Beta 2\r\nfirmware_version=4.3\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "qv7_flash_config.ini"));
    // Saving parses again and sets proceed to the connection state. No board is connected here, so
    // the true set above must be gone.
    EXPECT_FALSE(updater_->proceed());  // = Connected
    EXPECT_EQ(form_.configName.get(), "Beta 2");
}

TEST_F(ConfigurationTest, OpenCancelledChangesNothing)
{
    // No fileChoice is set, which the prompts answer as a cancelled dialog.
    form_.editorLines.set({"a=b", "c=d"});
    updater_->OpenConfigBtnClick();
    EXPECT_EQ(form_.editorLines.get(), (std::vector<std::string>{"a=b", "c=d"}));
    EXPECT_EQ(updater_->ConfigFileName, "qv7_flash_config.ini");
}

TEST_F(ConfigurationTest, OpenAndSaveDoNothingAfterAnInstallationErrorStart)
{
    // Undoes the fixture's setting. The editor and the file choice are filled in, so only this
    // flag can hold the two buttons back.
    updater_->configReady = false;
    form_.editorLines.set({"firmware_name=x", "avr_filename=fw.hex"});
    prompts_.fileChoice = appDir() + "qv7_flash_x.ini";
    updater_->OpenConfigBtnClick();
    updater_->SaveConfigBtnClick();
    EXPECT_TRUE(prompts_.openRequests.empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "qv7_flash_config.ini"));
    // Save neither writes nor parses: the editor's lines do not reach the lookup or the settings.
    EXPECT_TRUE(updater_->configLines.lines().empty());
    EXPECT_EQ(settings().avr_filename, "");
}

TEST_F(ConfigurationTest, UnreadableFileRaisesFileError)
{
    EXPECT_THROW(updater_->loadEditor(appDir() + "absent.ini"), platform::FileError);
}

}  // namespace
}  // namespace updatetest
