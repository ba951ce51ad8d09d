#include "cli/Outcome.h"

#include <algorithm>

namespace cli {
namespace {

struct Row {
    Outcome outcome;
    int status;
    const char* meaning;
};

// The single mapping of outcomes to exit statuses.
constexpr Row kRows[] = {
    {Outcome::Done, 0, "done; for connect and start-up: the board is confirmed"},
    {Outcome::RuntimeError, 1, "a runtime error ended the action (unreadable file, unconvertible value)"},
    {Outcome::Usage, 2, "bad usage (unknown command or option, missing or refused argument)"},
    {Outcome::NoDevice, 3, "no device: no FTDI device found, none chosen, or it could not be opened"},
    {Outcome::BoardSilent, 4, "board silent: the device opened but the board did not answer"},
    {Outcome::FirmwareRefused, 5, "firmware refused: the board's firmware is below 3.5"},
    {Outcome::InstallationError, 6, "installation error: the program folder contains a blank"},
    {Outcome::UpdateMinor, 7, "update finished with minor errors (outcome box \"minor Error(s)\")"},
    {Outcome::UpdateSevere, 8, "update finished with severe errors (outcome box \"severe Error(s)\")"},
    {Outcome::UpdateEndedEarly, 9,
     "update ended early (Update not enabled, settings not readable, or Cancel at the boot failure); no update log"},
    {Outcome::BackupNotWritten, 11,
     "settings backup could not be written: the controller update did not start, the board is unchanged"},
    {Outcome::SettingsDiffer, 12, "restore-settings: values or the user name on the board differ from the backup"},
};

}  // namespace

int exitStatus(Outcome outcome)
{
    for (const Row& r : kRows)
        if (r.outcome == outcome) return r.status;
    return 1;
}

std::vector<ExitStatusDoc> exitStatusTable()
{
    std::vector<ExitStatusDoc> docs;
    for (const Row& r : kRows) docs.push_back({r.status, r.meaning});
    std::sort(docs.begin(), docs.end(), [](const auto& a, const auto& b) { return a.status < b.status; });
    return docs;
}

}  // namespace cli
