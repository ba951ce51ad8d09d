// The update configuration: the editor (Memo2) and its file, the lines
// (ConfigLines), the settings taken from them, and the check that every
// configured file is there.
#include "update/AvrdudeLocation.h"
#include "update/Qv7Updater.h"
#include "update/ReleaseFileName.h"

#include "platform/Files.h"
#include "platform/TextCodec.h"

#include <filesystem>

namespace update {
namespace {

constexpr std::size_t kMaxConfigBytes = 16u << 20;  // far above any real configuration

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    return true;
}

std::string upperCase(std::string s)
{
    for (char& c : s) c = asciiUpper(c);
    return s;
}

// Length in characters (UTF-8 code points), as the lengths the rules compare.
std::size_t charCount(const std::string& s)
{
    std::size_t n = 0;
    for (const char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string fileNamePart(const std::string& path)
{
    return platform::pathToUtf8(platform::pathFromUtf8(path).filename());
}

}  // namespace

std::string ConfigLines::value(const std::string& name) const
{
    for (const std::string& line : lines_) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;  // a line without "=" has no name
        if (equalsIgnoringCase(line.substr(0, eq), name)) return line.substr(eq + 1);
    }
    return {};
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
    if (!configurationTextProblem(editor, unusableLine).empty()) {
        setProceed(false);
        return;
    }

    settings.firmware_name = configLines.value("firmware_name");
    settings.firmware_version = configLines.value("firmware_version");
    settings.ConfigFirmwareVersion = 0;
    if (charCount(settings.firmware_version) > 2)
        settings.ConfigFirmwareVersion = board::qv7_com::floatOfReply(settings.firmware_version);  // may throw
    env_.form.configName.set(settings.firmware_name);

    // File names below the release folder may use "/" or "\"; every place
    // that opens them (checkFile, the image upload, avrdude's arguments, the
    // update's estimate) joins AppDir with the platform's form.
    const auto fileName = [&](const std::string& key) { return localFileName(configLines.value(key)); };
    settings.avr_filename = fileName("avr_filename");
    settings.fpga_filename = fileName("fpga_filename");
    for (std::size_t i = 0; i < settings.scancore_filename.size(); ++i)
        settings.scancore_filename[i] = fileName("scancore" + std::to_string(i) + "_filename");
    settings.dsp_rev_filename = fileName("dsp_rev_filename");
    for (std::size_t i = 0; i < settings.taper_filename.size(); ++i)
        settings.taper_filename[i] = fileName("taper" + std::to_string(i + 1) + "_filename");
    settings.fir_coeff_filename = fileName("fir_coeff_filename");
    settings.new_user_name = configLines.value("new_user_name");

    env_.form.restoreOrgan.set(equalsIgnoringCase(configLines.value("restore_organ"), "TRUE"));
    env_.form.restorePresets.set(equalsIgnoringCase(configLines.value("restore_presets"), "TRUE"));
    env_.form.restoreMidi.set(equalsIgnoringCase(configLines.value("restore_midi"), "TRUE"));

    checkConfiguredFiles();
}

bool Qv7Updater::checkFile(const std::string& name)
{
    if (charCount(name) < 4) return false;  // not configured
    if (platform::fileExists(AppDir + name)) return true;
    setProgress(0);
    addLine("##### Error: Missing file " + upperCase(name));
    setProceed(false);
    return false;
}

void Qv7Updater::checkConfiguredFiles()
{
    if (charCount(settings.avr_filename) > 3) {
        // avrdude may come from the program folder or from the system.
        const AvrdudeLocation avrdude = locateAvrdude(AppDir, env_.systemAvrdude, env_.systemAvrdudeConf);
        for (const auto& [found, name] : {std::pair{avrdude.program, "avrdude.exe"}, std::pair{avrdude.conf, "avrdude.conf"}}) {
            if (!found.empty()) continue;
            setProgress(0);
            addLine("##### Error: Missing file " + upperCase(name));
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

ReleaseReport Qv7Updater::checkConfiguredRelease() const
{
    ReleaseSources sources{AppDir, fileNamePart(ConfigFileName), configLines.lines(), {},
                           env_.systemAvrdude, env_.systemAvrdudeConf};
    if (configLines.lines().empty()) {
        // parseConfiguration leaves ConfigLines empty for a missing file and
        // for an editor of at most one line.
        const bool bare = !platform::pathFromUtf8(ConfigFileName).has_parent_path();
        const bool exists = platform::fileExists(bare ? AppDir + ConfigFileName : ConfigFileName);
        sources.configProblem = exists ? "is empty or holds a single line"
                                : bare ? missingConfigurationProblem(AppDir)
                                       : "not found";
    }
    return checkRelease(sources);
}

bool Qv7Updater::releaseReadyForUpdate()
{
    const ReleaseReport report = checkConfiguredRelease();
    const auto addWarnings = [&] {
        for (const ReleaseCheckItem& w : report.warnings()) addLine("##### Warning: " + w.where() + ": " + w.problem);
    };
    if (report.ok()) {
        addWarnings();
        return true;
    }
    const std::vector<ReleaseCheckItem> problems = report.problems();
    addLine("##### Error: Release check failed, nothing was sent to QV7:");
    for (const ReleaseCheckItem& p : problems) addLine("##### Error: " + p.where() + ": " + p.problem);
    addWarnings();
    if (!report.configurationRead) setProceed(false);
    env_.prompts.messageBox(BoxKind::Error, BoxButtons::Ok,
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
