/*
 * Turns the window's command line into options, settles which release folder the window works on,
 * and builds its help and About texts. In windowReleaseFolder the candidates are weighed with
 * holdsConfiguration, a test for one file name; a stale remembered folder is merely reported, and
 * forgetting it is left to the caller. startUpInReleaseFolder moves an existing updater to another
 * folder, while virtualBoardDemoArguments writes a demo release and returns arguments in the form
 * parseWindowArguments reads.
 */
#include "session/WindowArguments.h"

#include "platform/AppDir.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/UserDataDir.h"
#include "session/AvrdudeFound.h"
#include "session/Version.h"
#include "sim/DemoRelease.h"
#include "update/Qv7Updater.h"

namespace session {

WindowArguments parseWindowArguments(const std::vector<std::string>& args)
{
    WindowArguments parsed;
    // The loop has no step of its own: takeCommonOption must move i past what it took, or the loop
    // would not end.
    for (std::size_t i = 0; i < args.size();) {
        // Help and version return at once, so what follows is not checked: "--help --bogus" shows
        // the help, while "--bogus --help" throws at the first argument.
        if (args[i] == "--help" || args[i] == "-h") {
            parsed.help = true;
            return parsed;
        }
        if (args[i] == "--version") {
            parsed.version = true;
            return parsed;
        }
        // The window has no commands: an argument after --virtual-board
        // that is not an option is its knob string.
        if (!takeCommonOption(args, i, parsed.options, [](const std::string&) { return true; }))
            throw UsageError("Unknown argument \"" + args[i] + "\" (see --help)");
    }
    if (parsed.options.device) throw UsageError("Option --device belongs to qv7flash-cli");
    return parsed;
}

std::string windowHelpText()
{
    return "Usage: qv7flash [options]\n\n"
           "Brings a QV7 board up to the firmware release in the program's folder.\n\n"
           "Options:\n" +
           commonOptionsHelp(false) +
           "  --help, -h               show this text\n"
           "  --version                show the version and the providers\n"
           "Without --app-dir, when the program's folder holds no qv7_flash_config.ini (an\n"
           "installed program), the release folder chosen last with File > Choose Release\n"
           "Folder... is used" +
           forThisSystem(", else the release folder the installer made", "") +
           ". Settings > Restore Only Changed Settings follows\n"
           "--restore-mode and changes it while the window is open.\n";
}

bool holdsConfiguration(const std::string& dir)
{
    return !dir.empty() && platform::fileExists(platform::withTrailingSeparator(dir) + "qv7_flash_config.ini");
}

ReleaseFolderChoice windowReleaseFolder(const Options& options, const std::string& programDir,
                                        const std::string& remembered, const std::string& installed)
{
    if (!options.appDir.empty()) return {options.appDir, false, ""};
    // An empty folder stands for the program's own. The remembered folder is not looked at here,
    // so it stays remembered even if it has lost its configuration.
    if (holdsConfiguration(programDir)) return {};
    ReleaseFolderChoice choice;
    if (!remembered.empty()) {
        if (holdsConfiguration(remembered)) return {remembered, false, ""};
        choice.forgetRemembered = true;
        choice.note = "##### Warning: The release folder chosen last, " + remembered +
                      ", holds no qv7_flash_config.ini any more; it is forgotten";
    }
    // Reached with nothing remembered or with a stale folder. For a remembered /a without the file
    // and an installed /b, the answer is /b with forgetRemembered set and the note filled. The
    // installed folder is passed on unchecked and may be empty.
    choice.folder = installed;
    return choice;
}

void startUpInReleaseFolder(update::Qv7Updater& updater, const std::string& folder)
{
    // The action holds references, so updater and folder must stay alive until it has run. The
    // folder is set before FormCreate because start-up is to work on the new one.
    updater.runAction([&updater, &folder] {
        updater.env().appDir = platform::withTrailingSeparator(folder);
        updater.FormCreate();
    });
}

std::vector<std::string> virtualBoardDemoArguments()
{
    const std::string data = platform::userDataDir();
    if (data.empty()) throw platform::FileError("No data folder of the user is known for the demo release");
    const std::string folder = platform::pathToUtf8(platform::pathFromUtf8(data) / "qv7flash" / "demo-release");
#if defined(_WIN32)
    // The virtual board has no serial port on Windows for avrdude: the demo
    // shows every stage but the controller's.
    sim::DemoRelease::write(folder, sim::DemoRelease::Controller::LeftOut);
#else
    sim::DemoRelease::write(folder);
#endif
    // An option directly after --virtual-board keeps the folder from being taken as the board's
    // knob string.
    return {"--virtual-board", "--app-dir", folder};
}

std::string aboutText(const std::string& appDir)
{
    // The installer puts the licence and the documentation beside the
    // program on Windows; Debian's packages put them under /usr/share/doc.
    const bool windows = platform::pathSeparator() == '\\';
    const std::string folder = platform::executableDir();
    const std::string documents =
        windows ? "Licence: MIT (" + folder + "LICENSE.txt).\nDocumentation: " + folder + "README.txt and " + folder +
                      "docs\\.\n"
                : "Licence: MIT (the file LICENSE beside the program, /usr/share/doc/qv7flash/copyright).\n"
                  "Documentation: /usr/share/doc/qv7flash-cli/README.md and its docs/ folder.\n";
    const std::string avrdudeSource =
        windows ? "avrdude is free software (GPL); its source and licence: " + folder + "avrdude-source\\.\n" : "";
    // Starting at "Providers:" cuts off the program and version line, which is already given
    // above. That word must stay in versionText, as substr at npos throws std::out_of_range.
    return "QV7 Flash " + programVersion() +
           "\nUpdates the firmware of QV7 organ sound-engine boards over their FTDI USB-serial cable.\n" + documents +
           "\n" + avrdudeAboutLine(appDir) + "\n" + avrdudeSource + "\n" +
           versionText("qv7flash").substr(versionText("qv7flash").find("Providers:"));
}

}  // namespace session
