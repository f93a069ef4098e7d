#include "bench/side_by_side.h"

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

std::vector<double> MeasureSideBySide(benchmark::State& state, const std::vector<Variant>& variants,
                                      const std::function<void()>& between) {
    std::vector<std::vector<double>> times(variants.size());
    std::size_t first = 0;
    for (auto _ : state) {
        double total = 0;
        for (std::size_t step = 0; step < variants.size(); ++step) {
            const std::size_t which = (first + step) % variants.size();
            if (between) {
                between();
            }
            const auto start = std::chrono::steady_clock::now();
            variants[which].run();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            times[which].push_back(took.count() * 1000);
            total += took.count();
        }
        state.SetIterationTime(total);
        first = (first + 1) % variants.size();
    }
    std::vector<double> medians;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        medians.push_back(Median(times[i]));
        state.counters[variants[i].name + "_ms"] = medians.back();
    }
    return medians;
}

} // namespace corvane
