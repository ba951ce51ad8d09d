#include "cli/JsonReport.h"

#include <nlohmann/json.hpp>

namespace cli {
namespace {

using json = nlohmann::ordered_json;

json identity(const std::optional<BoardIdentity>& b)
{
    // nullptr converts to JSON null, which marks a board that was not read.
    if (!b) return nullptr;
    return {{"serial", b->serial},         {"firmware_version", b->firmwareVersion},
            {"firmware_name", b->firmwareName}, {"fpga", b->fpga},
            {"scan_core", b->scanCore},     {"scan_version", b->scanVersion},
            {"user_name", b->userName}};
}

json timed(const std::vector<TimedPart>& parts)
{
    // Set to an array explicitly: a default json is null, so an empty vector would otherwise give
    // null and not [].
    json list = json::array();
    for (const auto& p : parts) list.push_back({{"name", p.name}, {"seconds", p.seconds}});
    return list;
}

// Both branches are wrapped in json because the conditional operator needs a common type for null
// and text.
json orNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// A missing vector gives null, an empty one []. A port the provider could not name is null here,
// where the text listing prints "-".
json devices(const std::optional<std::vector<DeviceRow>>& rows)
{
    if (!rows) return nullptr;
    json list = json::array();
    for (const auto& d : *rows)
        list.push_back({{"index", d.index},
                        {"serial", d.serial},
                        {"description", d.description},
                        {"provider", d.provider},
                        {"port", orNull(d.port)}});
    return list;
}

json releaseCheck(const std::optional<std::vector<ReleaseItem>>& items)
{
    if (!items) return nullptr;
    json list = json::array();
    for (const auto& i : *items)
        list.push_back({{"subject", i.subject},
                        {"file", orNull(i.file)},
                        {"line", i.line == 0 ? json(nullptr) : json(i.line)},
                        {"problem", orNull(i.problem)},
                        {"severity", orNull(i.severity)}});
    return list;
}

json restore(const std::optional<RestoreReport>& r)
{
    if (!r) return nullptr;
    // Shared by "differing" and "kept", so both lists have the same shape. A value without an
    // on-board reading gets null, which keeps it apart from a reading of 0.
    const auto values = [](const std::vector<DifferingValue>& list) {
        json out = json::array();
        for (const auto& d : list)
            out.push_back({{"number", d.number},
                           {"wanted", d.wanted},
                           {"on_board", d.onBoard ? json(*d.onBoard) : json(nullptr)}});
        return out;
    };
    return {{"backup", r->backup},
            {"values_written", r->valuesWritten},
            {"values_matched", r->valuesMatched},
            {"differing", values(r->differing)},
            {"kept", values(r->kept)},
            {"user_name", {{"wanted", r->userNameWanted},
                           {"on_board", r->userNameOnBoard},
                           {"matches", r->userNameMatches}}}};
}

json backups(const std::optional<std::vector<BackupEntry>>& entries)
{
    if (!entries) return nullptr;
    json list = json::array();
    for (const auto& b : *entries)
        list.push_back({{"path", b.path},
                        {"serial", b.serial},
                        {"created", b.created},
                        {"groups", b.groups},
                        {"values", b.values},
                        {"restored", orNull(b.restored)}, {"awaits_restore", b.awaitsRestore},
                        {"damaged", orNull(b.damage)}});
    return list;
}

json endOf(const std::optional<EndReport>& e)
{
    if (!e) return nullptr;
    json groups = json::object();
    for (const auto& [key, carried] : e->groups) groups[key] = carried;
    return {{"controller", e->controller},
            {"controller_failed", e->controllerFailed},
            {"settings", groups},
            {"lines", e->lines}};
}

json plan(const std::optional<update::UpdatePlan>& p)
{
    if (!p) return nullptr;
    json slots = json::array();
    for (const auto& [slot, file] : p->slotImages) slots.push_back({{"slot", slot}, {"file", file}});
    return {{"controller", p->controller ? json{{"from", p->firmwareFrom}, {"to", p->firmwareTo}, {"file", p->hexFile}}
                                         : json(nullptr)},
            {"fpga", p->fpgaFile.empty() ? json(nullptr)
                                         : json{{"file", p->fpgaFile},
                                                {"from", p->fpgaFrom},
                                                {"to", p->fpgaTo},
                                                {"written", p->fpgaWritten}}},
            {"slot_images", slots},
            {"parameter_lines", p->parametersRefused ? json(nullptr) : json(p->parameterLines)},
            {"user_name", {{"now", p->userNameNow}, {"after", p->userNameAfter}}},
            {"settings_carried", p->groupsCarried},
            {"backup_dir", orNull(p->backupDir)},
            {"restore_mode", p->restoreChangedOnly ? "changed" : "all"},
            {"seconds", p->seconds},
            {"warnings", p->warnings}};
}

}  // namespace

std::string toJson(const RunReport& r)
{
    json j;
    j["command"] = r.command;
    j["outcome"] = outcomeName(r.outcome);
    j["exit_status"] = r.exitStatus;
    j["problem"] = orNull(r.problem);
    if (r.tally)
        j["errors"] = {{"count", r.tally->count},
                       {"kind", r.tally->kind},
                       {"severity", r.tally->count <= 0 ? "none" : r.tally->minor ? "minor" : "severe"}};
    else
        j["errors"] = nullptr;
    j["board_before"] = identity(r.boardBefore);
    j["board_after"] = identity(r.boardAfter);
    j["devices"] = devices(r.devices);
    j["release_check"] = releaseCheck(r.releaseCheck);
    j["backup_path"] = orNull(r.backupPath);
    j["restore"] = restore(r.restore);
    j["backups"] = backups(r.backups);
    j["end"] = endOf(r.end);
    j["plan"] = plan(r.plan);
    j["phases"] = timed(r.phases);
    j["stages"] = timed(r.stages);
    j["board_info_path"] = orNull(r.boardInfoPath);
    j["update_log_path"] = orNull(r.updateLogPath);
    return j.dump(2, ' ', false, json::error_handler_t::replace) + '\n';
}

}  // namespace cli
