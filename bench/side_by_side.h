// Side-by-side timing: every variant runs once per iteration, so all of them see the same
// machine, and each reports its median. Ratios of medians hold on a noisy machine where
// absolute times do not.
#pragma once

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
// variants' order. The benchmark must use manual time.
std::vector<double> MeasureSideBySide(benchmark::State& state, const std::vector<Variant>& variants,
                                      const std::function<void()>& between = {});

} // namespace corvane
