// A whole Update of the virtual board with the demo release, on the
// simulated clock: how long the program itself needs for it (wall time) and
// how long the same run takes on the board's time line (sim_s).
#include "tests/scenario/UpdateBench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

namespace {

void WholeUpdate(benchmark::State& state, const char* knobs)
{
    double simulatedSeconds = 0;
    std::optional<scenario::UpdateBench> bench;
    for (auto _ : state) {
        state.PauseTiming();
        bench.reset();  // the previous board and release folder go outside the timing
        bench.emplace(knobs);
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

BENCHMARK_CAPTURE(WholeUpdate, paced, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholeUpdate, bit_errors_1e4, "bit-errors=0.0001,seed=7")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
