// What the reply rules cost on boards that word or time their replies
// differently: one whole update of the virtual board with the demo release
// per reply dialect, on the board's time line. Printed as a table: the
// settings stages (read before the controller update, restore after it)
// and the whole update, each against the least the safety needs.
//
// The least: each saved value read twice (the reading itself and the one
// more read that agreement needs), a parameter without reply asked twice,
// each written value one enabled write and one read-back; the rest of the
// update (images, avrdude, boot, parameter section, defaults) as measured.
// One query and one write are timed on the same board first, so the least
// holds the board's own reply times.
#include "sim/Knobs.h"
#include "tests/scenario/UpdateBench.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace {

struct Variant {
    const char* name;
    const char* knobs;
};

double seconds(platform::Millis ms) { return std::chrono::duration<double>(ms).count(); }

// One query and one enabled write of a preset on this board, in seconds.
struct OperationCost {
    double query = 0;
    double write = 0;
};

OperationCost operationCost(const std::string& knobs)
{
    scenario::UpdateBench b(knobs);
    b.startUp();
    OperationCost c;
    constexpr int kTimes = 20;
    for (int i = 0; i < kTimes; ++i) {
        auto start = b.clock.now();
        b.com->queryParam(1000 + i, 500);
        c.query += seconds(b.clock.now() - start);
        start = b.clock.now();
        b.com->writeParam(1000 + i, 3, true);
        c.write += seconds(b.clock.now() - start);
    }
    c.query /= kTimes;
    c.write /= kTimes;
    return c;
}

struct Run {
    double whole = 0;
    double read = 0;     // "Read organ data..." to the backup written
    double restore = 0;  // "Restore organ data..." to the restore's verdict
    std::size_t saved = 0, absentBefore = 0, written = 0, absentAfter = 0;
    bool finished = false;
    bool success = false;
};

Run measure(const std::string& knobs)
{
    scenario::UpdateBench b(knobs);
    b.startUp();
    auto now = [&] { return b.clock.now(); };
    std::optional<platform::Millis> readFrom, readTo, restoreFrom, restoreTo;
    b.form.console.onLineAdded = [&](const std::string& line) {
        if (line == "Read organ data...") readFrom = now();
        else if (!readTo && line.rfind("Settings backup written to ", 0) == 0) readTo = now();
        else if (line == "Restore organ data...") restoreFrom = now();
        else if (restoreFrom && !restoreTo && line.rfind("All ", 0) == 0) restoreTo = now();
    };
    const auto start = now();
    b.update();
    b.form.console.onLineAdded = nullptr;
    Run r;
    r.whole = seconds(now() - start);
    r.finished = b.updater->lastUpdate == update::UpdateOutcome::Finished && readTo && restoreTo;
    if (!r.finished) return r;
    const auto* box = b.outcomeBox();
    r.success = box && box->text.rfind("Operation succesfull.", 0) == 0;
    r.read = seconds(*readTo - *readFrom);
    r.restore = seconds(*restoreTo - *restoreFrom);
    r.absentBefore = b.updater->AbsentSettings.size();
    r.saved = 71 + 512 + 128 - r.absentBefore;
    for (const auto& m : b.updater->restoreVerdict.kept)
        if (m.how == update::ReadBack::Absent) ++r.absentAfter;
    for (const auto& e : b.device().transcript())
        if (e.kind == sim::TranscriptEntry::Kind::Line && e.text == "wen=1") ++r.written;
    return r;
}

}  // namespace

int main()
{
    const Variant variants[] = {
        {"plain board", ""},
        {"number in brackets [n]=v", "param-reply=[{n}]={v}"},
        {"n?=v", "param-reply={n}?={v}"},
        {"value alone", "param-reply={v}"},
        {"identity in its own words", "identity-reply=<{n}>={v} [{f}] (QV7)"},
        {"suffix [OK] on every reply", "suffix= [OK]"},
        {"changing tail", "tail"},
        {"second line after writes", "second-line=stored:5"},
        {"names in capitals", "name-case=upper"},
        {"CR LF, LF 20 ms late", "late-lf=20"},
        {"presets 1256-1511 absent", "absent=1256-1511"},
        {"MIDI 3096-3127 absent after the update", "absent-after-boot=3096-3127"},
        {"MIDI CCs clamped 0-99", "clamp=3000-3127:0-99"},
        {"replies 100 ms late", "reply-delay=100"},
    };
    constexpr double kSilentQuery = 0.5;
    std::printf("\nSettings and whole update per reply dialect (virtual board, board time line, restore mode "
                "changed):\n\n");
    std::printf("| variant | settings, ours (s) | settings, least (s) | ratio | whole update, ours (s) | "
                "whole, least (s) | ratio |\n|---|---:|---:|---:|---:|---:|---:|\n");
    for (const Variant& v : variants) {
        const OperationCost cost = operationCost(v.knobs);
        const Run r = measure(v.knobs);
        if (!r.finished) {
            std::printf("| %s | did not finish | | | | | |\n", v.name);
            continue;
        }
        const double leastRead = double(r.saved) * 2 * cost.query + double(r.absentBefore) * 2 * kSilentQuery;
        const double leastRestore = double(r.written) * (cost.write + cost.query) +
                                    double(r.absentAfter) * 2 * kSilentQuery;
        const double ours = r.read + r.restore;
        const double least = leastRead + leastRestore;
        const double wholeLeast = r.whole - ours + least;
        std::printf("| %s%s | %.1f | %.1f | %.2f | %.1f | %.1f | %.2f |\n", v.name, r.success ? "" : " (not a success)",
                    ours, least, ours / least, r.whole, wholeLeast, r.whole / wholeLeast);
        std::fflush(stdout);
    }
    std::printf("\n");
    return 0;
}
