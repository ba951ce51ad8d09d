#include "cli/JsonReport.h"

#include <nlohmann/json.hpp>

namespace cli {
namespace {

using json = nlohmann::ordered_json;

json identity(const std::optional<BoardIdentity>& b)
{
    if (!b) return nullptr;
    return {{"serial", b->serial},         {"firmware_version", b->firmwareVersion},
            {"firmware_name", b->firmwareName}, {"fpga", b->fpga},
            {"scan_core", b->scanCore},     {"scan_version", b->scanVersion},
            {"user_name", b->userName}};
}

json timed(const std::vector<TimedPart>& parts)
{
    json list = json::array();
    for (const auto& p : parts) list.push_back({{"name", p.name}, {"seconds", p.seconds}});
    return list;
}

json orNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

}  // namespace

std::string outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done: return "done";
    case Outcome::RuntimeError: return "runtime-error";
    case Outcome::Usage: return "usage";
    case Outcome::NoDevice: return "no-device";
    case Outcome::BoardSilent: return "board-silent";
    case Outcome::FirmwareRefused: return "firmware-refused";
    case Outcome::InstallationError: return "installation-error";
    case Outcome::UpdateMinor: return "update-minor-errors";
    case Outcome::UpdateSevere: return "update-severe-errors";
    case Outcome::UpdateEndedEarly: return "update-ended-early";
    default: break;  // an outcome without a name of its own yet
    }
    return "status-" + std::to_string(exitStatus(outcome));
}

std::string toJson(const RunReport& r)
{
    json j;
    j["command"] = r.command;
    j["outcome"] = outcomeName(r.outcome);
    j["exit_status"] = r.exitStatus;
    if (r.tally)
        j["errors"] = {{"count", r.tally->count},
                       {"kind", r.tally->kind},
                       {"severity", r.tally->count <= 0 ? "none" : r.tally->minor ? "minor" : "severe"}};
    else
        j["errors"] = nullptr;
    j["board_before"] = identity(r.boardBefore);
    j["board_after"] = identity(r.boardAfter);
    if (r.devices) {
        json list = json::array();
        for (const auto& d : *r.devices)
            list.push_back({{"index", d.index}, {"serial", d.serial}, {"description", d.description}});
        j["devices"] = list;
    } else {
        j["devices"] = nullptr;
    }
    j["phases"] = timed(r.phases);
    j["stages"] = timed(r.stages);
    j["board_info_path"] = orNull(r.boardInfoPath);
    j["update_log_path"] = orNull(r.updateLogPath);
    return j.dump(2, ' ', false, json::error_handler_t::replace) + '\n';
}

}  // namespace cli
