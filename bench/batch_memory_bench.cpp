// The batch run's peak memory, run after run: each run in a fresh process, as the program
// starts one (every thread on one heap), over the same files on each file system it is
// given. How the heap hands memory back varies from run to run, so one run's peak says
// little: the bench gives the median and the largest of many, and how many went over the
// bound, 8 x 5 MiB for the files' content in flight and 4 MiB for the rest.
//
// The file systems come from CORVANE_BENCH_FOLDERS, as for corvane_batch_bench.
#include "app/run_slots.h"
#include "bench/plain_files.h"
#include "bench/process_memory.h"
#include "bench/side_by_side.h"

#include "base/selection_layout.h"
#include "files/buffer_memory.h"
#include "files/file_services.h"
#include "transform/batch_run.h"
#include "transform/block_file.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

constexpr double BoundMiB = 8 * 5 + 4;

// In the fresh process: one run over every file of the folder, with the peak started
// over from what is resident, freed memory given back first. Prints the peak above idle.
int PeakChild(const std::string& folder) {
    ShareOneHeapAcrossThreads();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    std::size_t offset = 0;
    const std::string layout = SelectionLayout(folder, names, offset);
    if (layout.size() > FileSelectionSize) {
        std::fprintf(stderr, "the names do not fit in the selection\n");
        return 1;
    }
    std::memcpy(FileSelection, layout.data(), layout.size());
    NameOffset = static_cast<std::uint16_t>(offset);
    RunLog = OpenFile((folder + ".log").c_str(), FileAccess::Write, FileDisposition::CreateAlways);
    PinSelectionFolder(folder.c_str());
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long idle = StatusKiB("VmRSS:");
    RunProgress progress;
    ProcessSelection(
        TakeRunInputs(RunDirection::Encrypt, 0x5A5A1234, folder.c_str(), FileSelection), &progress);
    DropSelectionFolder();
    if (progress.rewritten != names.size()) {
        std::fprintf(stderr, "the batch rewrote %zu of %zu files\n", progress.rewritten.load(),
                     names.size());
        return 1;
    }
    std::printf("%ld\n", StatusKiB("VmHWM:") - idle);
    return 0;
}

void BatchPeakMemory(benchmark::State& state, const BenchLocation& location,
                     const std::string& self) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(1));
    const std::string folder = MakeBenchFolder(location.root);
    const std::string bytes = SampleBytes(size);
    for (std::size_t i = 0; i < count; ++i) {
        char name[24];
        std::snprintf(name, sizeof(name), "%03zu", i);
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    }
    const std::string command = "'" + self + "' --peak-child '" + folder + "'";
    std::vector<double> peaks;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        FILE* child = ::popen(command.c_str(), "r");
        long peakKiB = 0;
        const bool read = child != nullptr && std::fscanf(child, "%ld", &peakKiB) == 1;
        const bool ended = child != nullptr && ::pclose(child) == 0;
        if (!read || !ended) {
            state.SkipWithError("the run in a fresh process failed");
            break;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        peaks.push_back(static_cast<double>(peakKiB) / 1024);
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove(folder + ".log");
    if (peaks.empty()) {
        return;
    }
    std::sort(peaks.begin(), peaks.end());
    state.counters["peak_mib_median"] = peaks[peaks.size() / 2];
    state.counters["peak_mib_max"] = peaks.back();
    state.counters["peak_mib_min"] = peaks.front();
    state.counters["runs_over_bound"] = static_cast<double>(
        std::count_if(peaks.begin(), peaks.end(), [](double peak) { return peak > BoundMiB; }));
    state.counters["runs"] = static_cast<double>(peaks.size());
}

} // namespace
} // namespace corvane

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peak-child") == 0) {
        return corvane::PeakChild(argv[2]);
    }
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) {
        return 1;
    }
    const std::string path = self;
    corvane::RegisterOnEachLocation(
        "BatchPeakMemory", 36,
        [path](benchmark::State& state, const corvane::BenchLocation& location) {
            corvane::BatchPeakMemory(state, location, path);
        });
    return corvane::RunRegisteredBenchmarks(argc, argv);
}
