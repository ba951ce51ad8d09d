// The list of qv7flash-cli's commands. Add a command by declaring its
// factory in its own header and adding one line below.
#include "cli/BackupCommands.h"
#include "cli/CheckCommand.h"
#include "cli/Command.h"
#include "cli/ConnectCommands.h"
#include "cli/DemoReleaseCommand.h"
#include "cli/DevicesCommand.h"
#include "cli/PlanCommand.h"
#include "cli/RestoreSettingsCommand.h"
#include "cli/UpdateCommand.h"

namespace cli {

const std::vector<std::unique_ptr<Command>>& commands()
{
    static const std::vector<std::unique_ptr<Command>> list = [] {
        std::vector<std::unique_ptr<Command>> l;
        l.push_back(makeStartUpCommand());
        l.push_back(makeConnectCommand());
        l.push_back(makeSetUserNameCommand());
        l.push_back(makeUpdateCommand());
        l.push_back(makePlanCommand());
        l.push_back(makeRestoreSettingsCommand());
        l.push_back(makeBackupCommand());
        l.push_back(makeBackupsCommand());
        l.push_back(makeDevicesCommand());
        l.push_back(makeCheckCommand());
        l.push_back(makeDemoReleaseCommand());
        return l;
    }();
    return list;
}

Command* findCommand(const std::string& name)
{
    for (const auto& c : commands())
        if (c->name() == name) return c.get();
    return nullptr;
}

}  // namespace cli
