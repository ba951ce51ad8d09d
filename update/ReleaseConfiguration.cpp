// The release in use as the updater reads it: start-up (the folder check,
// the configuration file read and its lines shown, the first Connect, the
// release check), the configuration editor (Memo2) and its file, the
// settings taken from its lines, and the check that every configured file
// is there.
#include "update/Qv7Updater.h"

#include "platform/Files.h"
#include "platform/ReplyNumber.h"
#include "platform/TextCodec.h"
#include "release/AvrdudeLocation.h"
#include "release/ConfigText.h"
#include "release/ReleaseFile.h"
#include "release/ReleaseFileName.h"

#include <filesystem>

namespace update {
namespace {

constexpr std::size_t kMaxConfigBytes = 16u << 20;  // far above any real configuration

std::string fileNamePart(const std::string& path)
{
    return platform::pathToUtf8(platform::pathFromUtf8(path).filename());
}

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

    // 3. The installation check: the program's own folder has no blank. The
    // release folder may have them (avrdude gets its paths as arguments).
    const std::string& programDir = env_.programDir;
    if (const auto blank = programDir.find(' '); blank != std::string::npos) {
        installationError = true;
        configReady = false;
        const std::string hashes(54, '#');
        addLine(hashes);
        addLine("Installation error!");
        addLine("Path of QV Flash app contains blank(s):");
        addLine("");
        addLine(programDir);
        addLine(std::string(release::utf8CharCount(std::string_view(programDir).substr(0, blank)), ' ') + "^");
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
    const bool configFound = checkFile(ConfigFileName);
    if (configFound) {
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
    if (release::isConfigured(settings.avr_filename)) addLine("Using HEX  file: " + settings.avr_filename);
    if (release::isConfigured(settings.fpga_filename)) addLine("Using FPGA file: " + settings.fpga_filename);
    addLine("New Firmware Version: " + settings.firmware_version);
    // Without a version to name, the heading names none (no bare "#").
    if (!settings.firmware_version.empty()) form.labelVersionInfo.set("QV7 Flash Update to #" + settings.firmware_version);

    // 7. It clears the console first. The window with no release yet does
    // not connect: no box about a cable before the user knows what is missing.
    if (!connectWithoutRelease && !configFound) {
        form.console.clear();
        addLine(kNoReleaseLines[0] + AppDir);
        addLine(kNoReleaseLines[1]);
        addLine(kNoReleaseLines[2]);
        addLine("");
        return;
    }
    BtnConnectClick();

    // 8. What the Update would refuse is shown now, after the connection's
    // lines; a configuration that could not be read keeps Update disabled.
    const release::ReleaseReport release = checkConfiguredRelease();
    if (!release.ok()) {
        addLine("");
        addLine("##### Error: Release check found problems; Update will not start until they are fixed:");
        for (const release::ReleaseCheckItem& p : release.problems()) addLine("##### Error: " + p.where() + ": " + p.problem);
        if (!release.configurationRead) {
            setProceed(false);
            addLine("##### Choose the release folder with File > Choose Release Folder...");
        }
    }
    // Warnings do not hold the Update back; they say what it will do.
    if (const std::vector<release::ReleaseCheckItem> warnings = release.warnings(); !warnings.empty()) {
        addLine("");
        addLine("##### Warning: Release check warnings; Update goes ahead with them:");
        for (const release::ReleaseCheckItem& w : warnings) addLine("##### Warning: " + w.where() + ": " + w.problem);
    }
    // The front end's word on how the release folder was chosen, once.
    for (const std::string& note : startUpNotes) addLine(note);
    startUpNotes.clear();
    addLine("");
}

void Qv7Updater::parseConfiguration()
{
    // After an installation-error start there is no configuration to parse.
    if (!configReady) return;

    settings.avr_filename.clear();
    settings.fpga_filename.clear();
    for (auto& s : settings.scancore_filename) s.clear();
    for (auto& s : settings.taper_filename) s.clear();
    settings.fir_coeff_filename.clear();
    settings.dsp_rev_filename.clear();
    settings.new_user_name.clear();
    configLines.clear();

    const std::vector<std::string>& editor = env_.form.editorLines.get();
    // A configuration that holds nothing (missing, empty, binary, UTF-16
    // without its byte-order mark) must not let Update run: it would store
    // the board's current settings as its factory defaults and report success.
    if (editor.size() <= 1) {
        setProceed(false);
        return;
    }
    configLines.assign(editor);
    env_.form.connectEnabled.set(true);
    std::size_t unusableLine = 0;
    if (!release::configurationTextProblem(editor, unusableLine).empty()) {
        setProceed(false);
        return;
    }

    settings.firmware_name = configLines.value("firmware_name");
    settings.firmware_version = configLines.value("firmware_version");
    settings.ConfigFirmwareVersion = 0;
    if (release::utf8CharCount(settings.firmware_version) > 2)
        settings.ConfigFirmwareVersion = platform::floatOfReply(settings.firmware_version);  // may throw
    env_.form.configName.set(settings.firmware_name);

    // File names below the release folder may use "/" or "\"; every place
    // that opens them (checkFile, the image upload, avrdude's arguments, the
    // update's estimate) joins AppDir with the platform's form.
    const auto fileName = [&](const std::string& key) { return release::localFileName(configLines.value(key)); };
    settings.avr_filename = fileName("avr_filename");
    settings.fpga_filename = fileName("fpga_filename");
    for (std::size_t i = 0; i < settings.scancore_filename.size(); ++i)
        settings.scancore_filename[i] = fileName("scancore" + std::to_string(i) + "_filename");
    settings.dsp_rev_filename = fileName("dsp_rev_filename");
    for (std::size_t i = 0; i < settings.taper_filename.size(); ++i)
        settings.taper_filename[i] = fileName("taper" + std::to_string(i + 1) + "_filename");
    settings.fir_coeff_filename = fileName("fir_coeff_filename");
    settings.new_user_name = configLines.value("new_user_name");

    env_.form.restoreOrgan.set(release::equalsIgnoringCase(configLines.value("restore_organ"), "TRUE"));
    env_.form.restorePresets.set(release::equalsIgnoringCase(configLines.value("restore_presets"), "TRUE"));
    env_.form.restoreMidi.set(release::equalsIgnoringCase(configLines.value("restore_midi"), "TRUE"));

    checkConfiguredFiles();
}

bool Qv7Updater::checkFile(const std::string& name)
{
    if (!release::isConfigured(name)) return false;  // not configured
    if (platform::fileExists(releaseFilePath(name))) return true;
    setProgress(0);
    addLine("##### Error: Missing file " + release::asciiUpperCase(name));
    setProceed(false);
    return false;
}

std::string Qv7Updater::releaseFilePath(const std::string& name) const
{
    return release::findReleaseFile(AppDir, name).path;
}

void Qv7Updater::checkConfiguredFiles()
{
    if (release::isConfigured(settings.avr_filename)) {
        // avrdude may come from the program folder or from the system.
        const release::AvrdudeLocation avrdude = release::locateAvrdude(AppDir, env_.systemAvrdude, env_.systemAvrdudeConf);
        for (const auto& [found, name] : {std::pair{avrdude.program, "avrdude.exe"}, std::pair{avrdude.conf, "avrdude.conf"}}) {
            if (!found.empty()) continue;
            setProgress(0);
            addLine("##### Error: Missing file " + release::asciiUpperCase(name));
            setProceed(false);
        }
    }
    for (const auto& taper : settings.taper_filename) checkFile(taper);
    for (const auto& scancore : settings.scancore_filename) checkFile(scancore);
    checkFile(settings.fir_coeff_filename);
    checkFile(settings.dsp_rev_filename);
    checkFile(settings.avr_filename);
    checkFile(settings.fpga_filename);
}

release::ReleaseReport Qv7Updater::checkConfiguredRelease() const
{
    release::ReleaseSources sources{AppDir, fileNamePart(ConfigFileName), configLines.lines(), {},
                           env_.systemAvrdude, env_.systemAvrdudeConf};
    if (configLines.lines().empty()) {
        // parseConfiguration leaves ConfigLines empty for a missing file and
        // for an editor of at most one line.
        const bool bare = !platform::pathFromUtf8(ConfigFileName).has_parent_path();
        const bool exists = platform::fileExists(bare ? AppDir + ConfigFileName : ConfigFileName);
        sources.configProblem = exists ? "is empty or holds a single line"
                                : bare ? release::missingConfigurationProblem(AppDir)
                                       : "not found";
    }
    return release::checkRelease(sources);
}

bool Qv7Updater::releaseReadyForUpdate()
{
    const release::ReleaseReport report = checkConfiguredRelease();
    const auto addWarnings = [&] {
        for (const release::ReleaseCheckItem& w : report.warnings()) addLine("##### Warning: " + w.where() + ": " + w.problem);
    };
    if (report.ok()) {
        addWarnings();
        return true;
    }
    const std::vector<release::ReleaseCheckItem> problems = report.problems();
    addLine("##### Error: Release check failed, nothing was sent to QV7:");
    for (const release::ReleaseCheckItem& p : problems) addLine("##### Error: " + p.where() + ": " + p.problem);
    addWarnings();
    if (!report.configurationRead) setProceed(false);
    env_.prompts.messageBox(form::BoxKind::Error, form::BoxButtons::Ok,
                            "Release check failed: " + std::to_string(problems.size()) +
                                " problem(s), see the console.\r" + problems.front().where() + ": " +
                                problems.front().problem + "\rNothing was sent to QV7; fix the release and retry.");
    return false;
}

void Qv7Updater::loadEditor(const std::string& path)
{
    const platform::DecodedText text = platform::decodeText(platform::readFileBytes(path, kMaxConfigBytes));
    configFormat.encoding = text.encoding;
    configFormat.finalLineBreak = platform::endsWithLineBreak(text.utf8);
    env_.form.editorLines.set(platform::splitLines(text.utf8));
}

void Qv7Updater::saveEditor(const std::string& path)
{
    const std::string text = platform::joinLinesCrLf(env_.form.editorLines.get(), configFormat.finalLineBreak);
    platform::writeFileAtomically(path, platform::encodeText(text, configFormat.encoding));
}

void Qv7Updater::OpenConfigBtnClick()
{
    // After an installation-error start there is no list to fill.
    if (!configReady) return;
    const std::optional<std::string> chosen = env_.prompts.openFile(
        {"Config INI file|qv7_flash*.ini", AppDir, AppDir + "qv7_flash_config.ini", "Open Configuration file (INI):"});
    if (!chosen) return;
    ConfigFileName = *chosen;
    env_.form.configNameLabel.set(fileNamePart(*chosen));
    loadEditor(*chosen);
    parseConfiguration();
}

void Qv7Updater::SaveConfigBtnClick()
{
    if (!configReady) return;
    // The bare default name lives in AppDir; a file chosen with Open is a full path.
    const bool bare = !platform::pathFromUtf8(ConfigFileName).has_parent_path();
    saveEditor(bare ? AppDir + ConfigFileName : ConfigFileName);
    setProceed(env_.com.Connected);
    parseConfiguration();
}

}  // namespace update
