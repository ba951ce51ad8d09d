// Start-up and close of the main window's unit.
#include "update/Qv7Updater.h"

namespace update {
namespace {

// Characters (UTF-8 code points) before byte offset `end`.
std::size_t charsBefore(const std::string& s, std::size_t end)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < end && i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
    return n;
}

std::size_t charCount(const std::string& s) { return charsBefore(s, s.size()); }

}  // namespace

void Qv7Updater::FormCreate()
{
    auto& form = env_.form;
    // 1. Showing the window is the front end's business.
    // 2.
    AppDir = env_.appDir;
    env_.form.releaseFolder.set(AppDir);
    form.console.clear();
    form.editorLines.set({});
    form.caption.set("QV7 Flash 4.2");
    form.labelVersionInfo.set("QV7 Flash Update");

    // 3. The folder check.
    if (const auto blank = AppDir.find(' '); blank != std::string::npos) {
        installationError = true;
        configReady = false;
        const std::string hashes(54, '#');
        addLine(hashes);
        addLine("Installation error!");
        addLine("Path of QV Flash app contains blank(s):");
        addLine("");
        addLine(AppDir);
        addLine(std::string(charsBefore(AppDir, blank), ' ') + "^");
        addLine("");
        addLine("Please rename folder indicated and retry.");
        addLine("Hint: You may replace spaces by underscore ( _ ).");
        addLine(hashes);
        setProceed(false);
        form.connectEnabled.set(false);
        return;
    }

    // 4.
    ComPortNumber = -1;
    DeviceIndex = -1;
    markBusy();
    // FileBuffer: qv7_com allocated it zero-filled when it was made.
    form.deviceView.set("Not connected");
    configLines.clear();
    configReady = true;
    ConfigFileName = "qv7_flash_config.ini";
    form.configNameLabel.set(ConfigFileName);
    addLine("");

    // 5.
    if (checkFile(ConfigFileName)) {
        addLine("Using config file: " + ConfigFileName);
        addLine("in directory:");
        addLine(AppDir);
        form.configNameLabel.set(ConfigFileName);
        loadEditor(AppDir + ConfigFileName);
        parseConfiguration();
    } else {
        addLine("##### Error: Config file " + ConfigFileName + " not found");
        setProceed(false);
    }

    // 6.
    addLine("");
    addLine("Configuration for " + settings.firmware_name);
    if (charCount(settings.avr_filename) > 3) addLine("Using HEX  file: " + settings.avr_filename);
    if (charCount(settings.fpga_filename) > 3) addLine("Using FPGA file: " + settings.fpga_filename);
    addLine("New Firmware Version: " + settings.firmware_version);
    form.labelVersionInfo.set("QV7 Flash Update to #" + settings.firmware_version);

    // 7. It clears the console first.
    BtnConnectClick();

    // 8. What the Update would refuse is shown now, after the connection's
    // lines; a configuration that could not be read keeps Update disabled.
    const ReleaseReport release = checkConfiguredRelease();
    if (!release.ok()) {
        addLine("");
        addLine("##### Error: Release check found problems; Update will not start until they are fixed:");
        for (const ReleaseCheckItem& p : release.problems()) addLine("##### Error: " + p.where() + ": " + p.problem);
        if (!release.configurationRead) {
            setProceed(false);
            addLine("##### Choose the release folder with File > Choose Release Folder...");
        }
    }
    // Warnings do not hold the Update back; they say what it will do.
    if (const std::vector<ReleaseCheckItem> warnings = release.warnings(); !warnings.empty()) {
        addLine("");
        addLine("##### Warning: Release check warnings; Update goes ahead with them:");
        for (const ReleaseCheckItem& w : warnings) addLine("##### Warning: " + w.where() + ": " + w.problem);
    }
    addLine("");
}

void Qv7Updater::FormDestroy()
{
    setProceed(false);
    setProgress(0);
    closeLink();
    env_.com.releaseWrapper();
}

}  // namespace update
