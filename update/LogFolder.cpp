// Where the console's files go: the release folder, or the user's state
// folder when the release folder cannot be written.
#include "update/Qv7Updater.h"

#include "platform/Errors.h"
#include "platform/Files.h"

#include <filesystem>
#include <system_error>

namespace update {

std::string Qv7Updater::saveConsoleAs(const std::string& fileName)
{
    auto& console = env_.form.console;
    if (logDir_.empty()) {
        try {
            console.saveToFile(AppDir + fileName);
            return AppDir + fileName;
        } catch (const platform::FileError&) {
            if (env_.stateDir.empty()) throw;
        }
        std::error_code ec;
        std::filesystem::create_directories(platform::pathFromUtf8(env_.stateDir), ec);
        logDir_ = env_.stateDir;
        addLine("##### Warning: Folder " + AppDir + " is not writable, logs are saved in " + logDir_);
    }
    console.saveToFile(logDir_ + fileName);
    return logDir_ + fileName;
}

}  // namespace update
