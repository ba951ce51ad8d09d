// qv7flash-cli backup: a settings backup now, without updating.
// qv7flash-cli backups: the backups in the backup folder.
#pragma once

#include "cli/Command.h"
#include "cli/RunReport.h"

#include <memory>
#include <string>
#include <vector>

namespace cli {

std::unique_ptr<Command> makeBackupCommand();
std::unique_ptr<Command> makeBackupsCommand();

// The settings backups in `dir` (files qv7-*.ini), oldest first by their
// creation time; files that are no backup go to `unreadable` as
// "<path>: <reason>". A missing folder has none. Never throws.
std::vector<BackupEntry> listBackups(const std::string& dir, std::vector<std::string>& unreadable);

}  // namespace cli
