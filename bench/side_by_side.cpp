/*
 * Registers benchmarks per location, runs them, and times competing variants within one benchmark.
 * Registration has to come before RunRegisteredBenchmarks, which then calls each registered body
 * with its state. A body can hand that state to MeasureSideBySide, which collects one time per
 * variant and round and reduces them to medians once the rounds are over.
 */
#include "bench/side_by_side.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace corvane {

namespace {

// Takes a copy because it sorts. An even count averages the middle two, so 4, 1, 3, 2 gives 2.5.
double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The steps through the variants that visit each of them once: those coprime with the
// count.
std::vector<std::size_t> Strides(std::size_t count) {
    std::vector<std::size_t> strides;
    // The lower bound of 2 lets stride 1 through for a single variant, so the list is never empty
    // and can be indexed modulo its size. Four variants give 1 and 3; a stride of 2 would visit
    // only half of them.
    for (std::size_t stride = 1; stride < std::max<std::size_t>(count, 2); ++stride) {
        std::size_t a = count;
        std::size_t b = stride;
        while (b != 0) {
            a = std::exchange(b, a % b);
        }
        if (a == 1) {
            strides.push_back(stride);
        }
    }
    return strides;
}

} // namespace

std::vector<double> MeasureSideBySide(benchmark::State& state, const std::vector<Variant>& variants,
                                      const std::function<void()>& between) {
    std::vector<std::vector<double>> times(variants.size());
    const std::vector<std::size_t> strides = Strides(variants.size());
    std::size_t round = 0;
    for (auto _ : state) {
        // A variant pays for what the one before it left to the disk (write-back, the
        // discards of freed blocks): each round starts elsewhere and steps by another
        // stride, so that no variant always follows the same one.
        const std::size_t first = round % variants.size();
        // With four variants, round 0 runs 0, 1, 2, 3 and round 1, starting at 1 with stride 3,
        // runs 1, 0, 3, 2. The list of variants must not be empty, as its size is the divisor.
        const std::size_t stride = strides[round % strides.size()];
        double total = 0;
        for (std::size_t step = 0; step < variants.size(); ++step) {
            const std::size_t which = (first + step * stride) % variants.size();
            if (between) {
                between();
            }
            const auto start = std::chrono::steady_clock::now();
            variants[which].run();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            times[which].push_back(took.count() * 1000);
            total += took.count();
        }
        // The library expects seconds here, so total stays in seconds while the stored times are
        // milliseconds.
        state.SetIterationTime(total);
        ++round;
    }
    std::vector<double> medians;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        medians.push_back(Median(times[i]));
        // Counters are keyed by name, so variants need distinct names or the later median replaces
        // the earlier.
        state.counters[variants[i].name + "_ms"] = medians.back();
    }
    return medians;
}

void RegisterOnEachLocation(
    const std::string& name, int iterations,
    const std::function<void(benchmark::State&, const BenchLocation&)>& run) {
    for (const BenchLocation& location : BenchLocations()) {
        // The lambda holds copies of run and location, because it is called after this loop and
        // its list of locations are gone.
        benchmark::RegisterBenchmark(
            (name + "/" + location.name).c_str(),
            [run, location](benchmark::State& state) { run(state, location); })
            ->ArgNames({"files", "bytes"})
            ->Args({1000, 4096})
            ->Args({100, 5 * 1024 * 1024})
            ->Iterations(iterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

int RunRegisteredBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv; whatever is left over ends the program
    // before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace corvane
