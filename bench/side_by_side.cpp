#include "bench/side_by_side.h"

#include "bench/device_flushes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>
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

// The variants to run: those CORVANE_BENCH_VARIANTS names ("batch,ccrypt"), or all; the
// program ends on a name that none of them has.
std::vector<std::size_t> ChosenVariants(const std::vector<Variant>& variants) {
    std::vector<std::size_t> chosen;
    const char* given = std::getenv("CORVANE_BENCH_VARIANTS");
    if (given == nullptr || *given == '\0') {
        for (std::size_t i = 0; i < variants.size(); ++i) {
            chosen.push_back(i);
        }
        return chosen;
    }
    std::stringstream list(given);
    std::string name;
    while (std::getline(list, name, ',')) {
        const auto found =
            std::find_if(variants.begin(), variants.end(),
                         [&](const Variant& variant) { return variant.name == name; });
        if (found == variants.end()) {
            std::fprintf(stderr, "CORVANE_BENCH_VARIANTS: this bench has no variant %s\n",
                         name.c_str());
            std::exit(1);
        }
        chosen.push_back(static_cast<std::size_t>(found - variants.begin()));
    }
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    return chosen;
}

} // namespace

std::vector<double> MeasureSideBySide(benchmark::State& state, const std::vector<Variant>& variants,
                                      const std::function<void()>& between,
                                      const std::string& device) {
    std::vector<std::vector<double>> times(variants.size());
    std::vector<std::vector<double>> flushes(variants.size());
    const bool counting = !device.empty() && DeviceFlushes(device).has_value();
    const std::vector<std::size_t> chosen = ChosenVariants(variants);
    const std::vector<std::size_t> strides = Strides(chosen.size());
    std::size_t round = 0;
    for (auto _ : state) {
        // A variant pays for what the one before it left to the disk (write-back, the
        // discards of freed blocks): each round starts elsewhere and steps by another
        // stride, so that no variant always follows the same one.
        const std::size_t first = round % chosen.size();
        const std::size_t stride = strides[round % strides.size()];
        double total = 0;
        for (std::size_t step = 0; step < chosen.size(); ++step) {
            const std::size_t which = chosen[(first + step * stride) % chosen.size()];
            if (between) {
                between();
            }
            const auto flushesBefore = counting ? DeviceFlushes(device) : std::nullopt;
            const auto start = std::chrono::steady_clock::now();
            variants[which].run();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            const auto flushesAfter = counting ? DeviceFlushes(device) : std::nullopt;
            times[which].push_back(took.count() * 1000);
            if (flushesBefore && flushesAfter) {
                flushes[which].push_back(static_cast<double>(*flushesAfter - *flushesBefore));
            }
            total += took.count();
        }
        state.SetIterationTime(total);
        ++round;
    }
    std::vector<double> medians(variants.size(), std::numeric_limits<double>::quiet_NaN());
    for (const std::size_t i : chosen) {
        medians[i] = Median(times[i]);
        state.counters[variants[i].name + "_ms"] = medians[i];
        if (counting) {
            state.counters[variants[i].name + "_flushes"] = Median(flushes[i]);
        }
    }
    return medians;
}

void SetRatio(benchmark::State& state, const std::string& name, double numerator,
              double denominator) {
    if (!std::isnan(numerator) && !std::isnan(denominator)) {
        state.counters[name] = numerator / denominator;
    }
}

namespace {

// The count a variable gives, from 1 to `most`, or `otherwise` where it is not set; a
// run stops at any other value, as a figure measured on a count not asked for misleads.
int CountFrom(const char* variable, int otherwise, long most) {
    const char* given = std::getenv(variable);
    if (given == nullptr) {
        return otherwise;
    }
    char* end = nullptr;
    const long count = std::strtol(given, &end, 10);
    if (*given == '\0' || *end != '\0' || count < 1 || count > most) {
        std::fprintf(stderr, "%s: %s is not a count from 1 to %ld\n", variable, given, most);
        std::exit(1);
    }
    return static_cast<int>(count);
}

} // namespace

void RegisterOnEachLocation(
    const std::string& name, int iterations,
    const std::function<void(benchmark::State&, const BenchLocation&)>& run) {
    iterations = CountFrom("CORVANE_BENCH_ITERATIONS", iterations, 1000);
    const int smallFiles = CountFrom("CORVANE_BENCH_SMALL_FILES", 1000, 1000);
    for (const BenchLocation& location : BenchLocations()) {
        benchmark::RegisterBenchmark(
            (name + "/" + location.name).c_str(),
            [run, location](benchmark::State& state) { run(state, location); })
            ->ArgNames({"files", "bytes"})
            ->Args({smallFiles, 4096})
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
