// Side-by-side timing: every variant runs once per iteration, so all of them see the same
// machine, and each reports its median. Ratios of medians hold on a noisy machine where
// absolute times do not.
#pragma once

#include "bench/plain_files.h"

#include <benchmark/benchmark.h>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

struct Variant {
    std::string name;
    std::function<void()> run;
};

// Times each variant alone, each iteration in another order (another first variant and
// another step through them), and calls `between` (untimed) before every variant. Sets
// the counter "<name>_ms" to each median and returns the medians in milliseconds, in the
// variants' order. CORVANE_BENCH_VARIANTS ("batch,ccrypt") runs only the variants it
// names, for a shorter run; the others' medians are NaN. Given the block device beneath (as
// /sys/block names it), also counts the flushes it completes while each variant runs, and sets
// "<name>_flushes" to their median. The benchmark must use manual time.
std::vector<double> MeasureSideBySide(benchmark::State& state, const std::vector<Variant>& variants,
                                      const std::function<void()>& between = {},
                                      const std::string& device = {});

// Sets the counter `name` to numerator / denominator, unless either was not measured.
void SetRatio(benchmark::State& state, const std::string& name, double numerator,
              double denominator);

// Registers `run` as "<name>/<location>" for each file system of the run's locations, on
// 1,000 files of 4 KiB (CORVANE_BENCH_SMALL_FILES when set, up to 1,000: fewer for a file
// system as slow as FAT through fusefat) and 100 of 5 MiB, `iterations` times each
// (CORVANE_BENCH_ITERATIONS when set, for a shorter or a steadier run), with manual time.
void RegisterOnEachLocation(
    const std::string& name, int iterations,
    const std::function<void(benchmark::State&, const BenchLocation&)>& run);

// Runs what was registered, as the command line asks; returns the exit status.
int RunRegisteredBenchmarks(int argc, char** argv);

} // namespace corvane
