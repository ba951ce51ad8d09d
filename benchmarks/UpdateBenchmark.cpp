// A whole Update of the virtual board with the demo release, on the
// simulated clock: how long the program itself needs for it (wall time) and
// how long the same run takes on the board's time line (sim_s).
//
// Before the timed runs it prints, once with the chip's latency timer at
// 16 ms (the chip's own default) and once at the program's default, a table
// per stage of the update: the time on the board's time line, the floor
// (the bytes each way at 10 bits a byte and 57600 baud, the pauses the
// procedure prescribes, the board's erase and store times) and their ratio.
// avrdude is played (ReleaseProgrammer), so the controller stage holds no
// bootloader traffic; the board's 2 s boot lies inside the 5 s pause after
// avrdude.
//
// Then a table of the settings restore alone, from "Restore organ data..."
// to its verdict ("All ..."), with 0, 10, 50 and 100 % of the 711 restored
// values differing from what the release's .eep put on the board, in both
// restore modes: board time, floor, their ratio, the time against the same
// share in mode all, and the whole update's board time.
#include "benchmarks/CountingProvider.h"
#include "sim/Eeprom.h"
#include "sim/Knobs.h"
#include "tests/scenario/UpdateBench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

void WholeUpdate(benchmark::State& state, const char* knobs, int latencyTimerMs)
{
    double simulatedSeconds = 0;
    std::optional<scenario::UpdateBench> bench;
    for (auto _ : state) {
        state.PauseTiming();
        bench.reset();  // the previous board and release folder go outside the timing
        bench.emplace(knobs);
        bench->com->latencyTimerMs = static_cast<std::uint8_t>(latencyTimerMs);
        bench->startUp();
        const auto start = bench->clock.now();
        state.ResumeTiming();

        bench->update();

        state.PauseTiming();
        if (bench->updater->lastUpdate != update::UpdateOutcome::Finished) state.SkipWithError("update did not finish");
        simulatedSeconds += std::chrono::duration<double>(bench->clock.now() - start).count();
        state.ResumeTiming();
    }
    bench.reset();
    state.counters["sim_s"] = benchmark::Counter(simulatedSeconds, benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(WholeUpdate, paced, "", board::kDefaultLatencyTimerMs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholeUpdate, paced_latency16, "", 16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholeUpdate, bit_errors_1e4, "bit-errors=0.0001,seed=7", board::kDefaultLatencyTimerMs)
    ->Unit(benchmark::kMillisecond);

// --- the stage report -----------------------------------------------------------

// Board-side times of the virtual board (sim/README.md) that the host can
// only wait out: the line after an image's EOT comes 20 ms after its ACK,
// "SFX [stored]" 200 ms after "SFX 1=9!".
constexpr double kReportAfterEotS = 0.020;
constexpr double kStoreDefaultsS = 0.200;
constexpr double kSecondsPerByte = 10.0 / 57600.0;

struct Mark {
    double atS;            // board time line
    std::uint64_t bytes;   // written + read so far
    std::int64_t pausedMs; // delayMs so far
    std::string line;
};

struct Stage {
    std::string name;
    double boardS = 0;
    double floorS = 0;
};

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The stage a console line begins, or "" when it begins none.
std::string stageOf(const std::string& line, const std::string& fpgaFile)
{
    if (startsWith(line, "Read organ data...")) return "reading settings";
    if (startsWith(line, "Flash  file:")) return "controller firmware (avrdude played) and boot";
    if (startsWith(line, "Restore organ data...")) return "restoring settings, user name, readout";
    if (startsWith(line, "FPGA configuration date:")) return "FPGA image " + fpgaFile;
    if (startsWith(line, "Updating file ") && line != "Updating file " + fpgaFile)
        return "slot image " + line.substr(14);
    if (startsWith(line, "Updating Parameters...")) return "parameters, readout, factory defaults";
    return {};
}

// Board-side time a stage has to wait out beyond bytes and pauses.
double boardWorkS(const std::string& stage, const sim::BoardKnobs& knobs)
{
    if (startsWith(stage, "FPGA image")) return knobs.fpgaEraseMs / 1000.0 + kReportAfterEotS;
    if (startsWith(stage, "slot image")) return knobs.slotEraseMs / 1000.0 + kReportAfterEotS;
    if (startsWith(stage, "parameters")) return kStoreDefaultsS;
    return 0;
}

std::vector<Stage> measureStages(int latencyTimerMs, double& wholeS)
{
    std::shared_ptr<bench::CountingProvider> counting;
    scenario::UpdateBench run("", false, [&](std::shared_ptr<usb::FTDIdll> inner) {
        counting = std::make_shared<bench::CountingProvider>(std::move(inner));
        return counting;
    });
    run.com->latencyTimerMs = static_cast<std::uint8_t>(latencyTimerMs);
    run.startUp();
    const std::string fpgaFile = run.updater->settings.fpga_filename;

    std::vector<Mark> marks;
    auto mark = [&](const std::string& line) {
        marks.push_back({std::chrono::duration<double>(run.clock.nowMicros()).count(),
                         counting->bytesWritten() + counting->bytesRead(), run.com->pausedMs(), line});
    };
    mark("");  // Update pressed
    run.form.console.onLineAdded = [&](const std::string& line) {
        if (!stageOf(line, fpgaFile).empty()) mark(line);
    };
    run.update();
    run.form.console.onLineAdded = nullptr;
    mark("");  // the outcome box answered
    if (run.updater->lastUpdate != update::UpdateOutcome::Finished)
        std::fprintf(stderr, "the update did not finish\n");

    const sim::BoardKnobs knobs = sim::parseKnobs("");
    std::vector<Stage> stages;
    for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
        const Mark& a = marks[i];
        const Mark& b = marks[i + 1];
        Stage s;
        s.name = i == 0 ? "connection check and readout" : stageOf(a.line, fpgaFile);
        s.boardS = b.atS - a.atS;
        s.floorS = double(b.bytes - a.bytes) * kSecondsPerByte + double(b.pausedMs - a.pausedMs) / 1000.0 +
                   boardWorkS(s.name, knobs);
        stages.push_back(s);
    }
    wholeS = marks.back().atS - marks.front().atS;
    return stages;
}

void printStageReport(int latencyTimerMs)
{
    double wholeS = 0;
    const std::vector<Stage> stages = measureStages(latencyTimerMs, wholeS);
    double floorSum = 0;
    std::printf("\nUpdate of the virtual board, latency timer %d ms (board time line):\n\n", latencyTimerMs);
    std::printf("| stage | board time (s) | floor (s) | ratio |\n|---|---:|---:|---:|\n");
    for (const Stage& s : stages) {
        floorSum += s.floorS;
        std::printf("| %s | %.2f | %.2f | %.3f |\n", s.name.c_str(), s.boardS, s.floorS,
                    s.floorS > 0 ? s.boardS / s.floorS : 0.0);
    }
    std::printf("| whole update | %.2f | %.2f | %.3f |\n\n", wholeS, floorSum, wholeS / floorSum);
    std::fflush(stdout);
}

// --- the restore stage by share of values differing ---------------------------------

struct RestoreStage {
    double boardS = 0;
    double floorS = 0;
    double wholeS = 0;
    std::size_t written = 0;
};

bool restoredSetting(int n) { return (n >= 429 && n <= 499) || n >= 1000; }

// An update in `mode` of the default board whose restored values hold the
// release's, except `percent` of them spread evenly (value k of 711 differs
// when the share's running count steps up at it), which keep the used
// board's own.
RestoreStage measureRestore(int percent, update::RestoreMode mode)
{
    std::shared_ptr<bench::CountingProvider> counting;
    scenario::UpdateBench run("", false, [&](std::shared_ptr<usb::FTDIdll> inner) {
        counting = std::make_shared<bench::CountingProvider>(std::move(inner));
        return counting;
    });
    run.startUp();
    run.updater->restoreMode = mode;
    run.device().withBoard([&](sim::Board& board) {
        int k = 0;
        for (const int n : sim::eepromParamNumbers()) {
            if (!restoredSetting(n)) continue;
            const bool differs = (k + 1) * percent / 100 > k * percent / 100;
            if (!differs) board.memory().eeprom.setParam(n, static_cast<std::int16_t>(sim::releaseDefaultParam(n)));
            ++k;
        }
    });

    auto now = [&] { return std::chrono::duration<double>(run.clock.nowMicros()).count(); };
    std::optional<Mark> from, to;
    auto mark = [&](const std::string& line) {
        return Mark{now(), counting->bytesWritten() + counting->bytesRead(), run.com->pausedMs(), line};
    };
    run.form.console.onLineAdded = [&](const std::string& line) {
        if (line == "Restore organ data...") from = mark(line);
        else if (from && !to && line.rfind("All ", 0) == 0) to = mark(line);
    };
    const double start = now();
    run.update();
    run.form.console.onLineAdded = nullptr;
    RestoreStage r;
    r.wholeS = now() - start;
    if (run.updater->lastUpdate != update::UpdateOutcome::Finished || !from || !to || !run.updater->RestoreVerified) {
        std::fprintf(stderr, "the update at %d %% (%s) did not restore every value\n", percent,
                     update::restoreModeName(mode));
        return r;
    }
    r.boardS = to->atS - from->atS;
    r.floorS = double(to->bytes - from->bytes) * kSecondsPerByte + double(to->pausedMs - from->pausedMs) / 1000.0;
    for (const auto& e : run.device().transcript())
        if (e.kind == sim::TranscriptEntry::Kind::Line && e.text == "wen=1") ++r.written;
    return r;
}

void printRestoreReport()
{
    std::printf("\nThe settings restore by share of the 711 values differing from the release's .eep "
                "(latency timer %d ms, board time line):\n\n",
                static_cast<int>(board::kDefaultLatencyTimerMs));
    std::printf("| differing | mode | restore (s) | floor (s) | ratio | vs. mode all | whole update (s) |\n"
                "|---:|---|---:|---:|---:|---:|---:|\n");
    for (const int percent : {0, 10, 50, 100}) {
        const RestoreStage all = measureRestore(percent, update::RestoreMode::All);
        const RestoreStage changed = measureRestore(percent, update::RestoreMode::Changed);
        for (const auto& [mode, r] : {std::pair{update::RestoreMode::All, all}, std::pair{update::RestoreMode::Changed, changed}})
            std::printf("| %d %% | %s | %.2f | %.2f | %.3f | %.3f | %.2f |\n", percent, update::restoreModeName(mode),
                        r.boardS, r.floorS, r.floorS > 0 ? r.boardS / r.floorS : 0.0,
                        all.boardS > 0 ? r.boardS / all.boardS : 0.0, r.wholeS);
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    printStageReport(16);
    printStageReport(board::kDefaultLatencyTimerMs);
    printRestoreReport();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
