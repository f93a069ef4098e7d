// The block layer against the plain operations it is built on: TransformBlocks of a list
// given up against a memcpy of the same 5 MiB, and one file read, transformed and written against
// the same bytes read and written through the same services. Also the peak memory of one file.
#include "app/run_slots.h"
#include "bench/plain_files.h"
#include "bench/side_by_side.h"

#include "files/file_services.h"
#include "key/cipher_key.h"
#include "transform/batch_run.h"
#include "transform/block_transform.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>

namespace corvane {
namespace {

constexpr CipherKey Key = 0xA1B2C3D4;

BlockList SampleBlocks(std::size_t count) {
    BlockList blocks(count);
    for (std::size_t i = 0; i < count; ++i) {
        blocks[i] = i * 0x9E3779B97F4A7C15u;
    }
    return blocks;
}

void WriteSample(const std::string& path, std::size_t size) {
    std::ofstream(path, std::ios::binary) << SampleBytes(size);
}

// What the batch run does with one file's content, without the protocol around it.
void BlockWork(const std::string& in, const std::string& out) {
    BlockList list;
    ReadBlocks(in.c_str(), list);
    list = TransformBlocks(std::move(list), Key);
    WriteBlocks(out.c_str(), list);
}

void PlainReadWrite(const std::string& in, const std::string& out) {
    WritePlain(out, ReadPlain(in), FileDisposition::CreateAlways);
}

// The run gives up each file's list and has it transformed where it lies: no copy of it
// is made. So the transform of a list given up is set against a memcpy of the same
// bytes, each on a list already in memory.
void TransformBlocksAgainstMemcpy(benchmark::State& state) {
    const BlockList input = SampleBlocks(MaxFileSize / sizeof(Block));
    BlockList copy(input.size());
    BlockList given;
    const auto medians = MeasureSideBySide(state,
                                           {{"transform",
                                             [&] {
                                                 given = TransformBlocks(std::move(given), Key);
                                                 benchmark::DoNotOptimize(given.data());
                                                 benchmark::ClobberMemory();
                                             }},
                                            {"memcpy",
                                             [&] {
                                                 std::memcpy(copy.data(), input.data(),
                                                             input.size() * sizeof(Block));
                                                 benchmark::DoNotOptimize(copy.data());
                                                 benchmark::ClobberMemory();
                                             }}},
                                           [&] { given = input; });
    state.counters["bandwidth_vs_memcpy"] = medians[1] / medians[0];
}
BENCHMARK(TransformBlocksAgainstMemcpy)->UseManualTime()->Unit(benchmark::kMillisecond);

void BlockFileAgainstPlainReadWrite(benchmark::State& state) {
    const std::string folder = MakeBenchFolder();
    const std::string in = folder + "/in";
    WriteSample(in, MaxFileSize);
    const auto medians =
        MeasureSideBySide(state, {{"blocks", [&] { BlockWork(in, folder + "/out-blocks"); }},
                                  {"plain", [&] { PlainReadWrite(in, folder + "/out-plain"); }}});
    state.counters["ratio_to_plain"] = medians[0] / medians[1];
    std::filesystem::remove_all(folder);
}
BENCHMARK(BlockFileAgainstPlainReadWrite)->UseManualTime()->Unit(benchmark::kMillisecond);

long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // Skips the six characters of the label; atol passes over the blanks and stops at the
            // unit, so "VmHWM:  2048 kB" gives 2048.
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

void BatchOfOne(const std::string& folder, const std::string& name) {
    static char selection[FileSelectionSize];
    std::memset(selection, 0, sizeof(selection));
    const std::string fullPath = folder + "/" + name;
    fullPath.copy(selection, fullPath.size());
    NameOffset = static_cast<std::uint16_t>(folder.size() + 1);
    RunLog = OpenFile((folder + "/EncrLog.log").c_str(), FileAccess::Write,
                      FileDisposition::CreateAlways);
    PinSelectionFolder(folder.c_str());
    ProcessSelection(TakeRunInputs(RunDirection::Encrypt, Key, folder.c_str(), selection));
    DropSelectionFolder();
}

// In a fresh process: the same work once on a small file, so that code and heap are in
// place, then on one file of MaxFileSize. Prints the peak before and after.
int PeakChild(const std::string& work, const std::string& folder) {
    // The large file must already be in the folder, written by the parent, so that making its
    // sample bytes doesn't raise this process's peak.
    WriteSample(folder + "/small", 4096);
    if (work == "blocks") {
        BlockWork(folder + "/small", folder + "/small-out");
    } else {
        BatchOfOne(folder, "small");
    }
    // A high-water mark, not the current use: what the small file needed is already in it, and
    // only what the large one adds on top will show.
    const long idle = PeakResidentKiB();
    if (work == "blocks") {
        BlockWork(folder + "/large", folder + "/large-out");
    } else {
        BatchOfOne(folder, "large");
    }
    std::printf("%ld %ld\n", idle, PeakResidentKiB());
    return 0;
}

// Starts this program again as a child, since a peak doesn't fall when memory is freed and earlier
// work in the same process could hide the file's own.
std::string PeakAboveIdle(const std::string& self, const std::string& work) {
    const std::string folder = MakeBenchFolder();
    WriteSample(folder + "/large", MaxFileSize);
    const std::string command = "'" + self + "' --peak-child " + work + " '" + folder + "'";
    long idle = 0;
    long peak = 0;
    FILE* child = ::popen(command.c_str(), "r");
    const bool read = child != nullptr && std::fscanf(child, "%ld %ld", &idle, &peak) == 2;
    // pclose waits for the child to end, so the folder is removed only after its work is done.
    if (child != nullptr) {
        ::pclose(child);
    }
    std::filesystem::remove_all(folder);
    if (!read) {
        return "not measured";
    }
    char text[128];
    // The limit is two file sizes plus 2 MiB, so 12 MiB for a file of 5 MiB; it is printed for
    // comparison and not enforced.
    std::snprintf(text, sizeof(text), "%.2f MiB above idle (limit %.0f MiB)",
                  static_cast<double>(peak - idle) / 1024,
                  2.0 * static_cast<double>(MaxFileSize) / (1 << 20) + 2);
    return text;
}

} // namespace
} // namespace corvane

int main(int argc, char** argv) {
    // Checked before the measuring below: a child that went on would start children of its own.
    if (argc == 4 && std::strcmp(argv[1], "--peak-child") == 0) {
        return corvane::PeakChild(argv[2], argv[3]);
    }
    // readlink adds no NUL; the zeroed buffer and the byte held back supply it.
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof(self) - 1) > 0) {
        benchmark::AddCustomContext("peak_memory_block_work",
                                    corvane::PeakAboveIdle(self, "blocks"));
        benchmark::AddCustomContext("peak_memory_batch_of_one",
                                    corvane::PeakAboveIdle(self, "batch"));
    }
    return corvane::RunRegisteredBenchmarks(argc, argv);
}
