// What one run of qv7flash-cli found out, for --json: filled by the command
// while it runs (CliOptions::report), completed with the outcome by main.cpp
// and written as one JSON object (JsonReport.h).
#pragma once

#include "cli/Outcome.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// The board's identity as the readout showed it (texts as the board sent them).
struct BoardIdentity {
    std::string serial;
    std::string firmwareVersion;
    std::string firmwareName;
    std::string fpga;
    std::string scanCore;     // the entry of the scan-core list ("" = none)
    std::string scanVersion;
    std::string userName;
};

struct TallyReport {
    std::int32_t count = 0;
    std::string kind = "noErr";  // the last kind recorded
    bool minor = true;           // noErr and SyncErr are minor
};

struct DeviceRow {
    int index = 0;
    std::string serial;
    std::string description;
};

// A named stretch of the run and how long it took, in seconds.
struct TimedPart {
    std::string name;
    double seconds = 0;
};

struct RunReport {
    std::string command;  // "update", "connect", "devices", ... ("" = start-up)
    Outcome outcome = Outcome::Done;
    int exitStatus = 0;
    std::optional<TallyReport> tally;
    std::optional<BoardIdentity> boardBefore;  // update: as start-up read it
    std::optional<BoardIdentity> boardAfter;   // the last readout
    std::optional<std::vector<DeviceRow>> devices;
    std::vector<TimedPart> phases;  // what the command did: start-up, connect, update
    std::vector<TimedPart> stages;  // the update's stages, as its progress names them
    std::string boardInfoPath;      // "" = not written
    std::string updateLogPath;      // "" = not written
};

}  // namespace cli
