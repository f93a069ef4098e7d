// The batch run against replacing the same files with a plain copy through the same
// services: once with the same flushes (write the temporary file, flush it, flush the
// folder, delete, rename, flush the folder), one file after the other, once without any,
// and once put in place as the batch run does it (the file kept and leased, the names
// exchanged after a look, the old file removed after another). The batch runs as the
// program runs it, several files at once, and one file at a time for comparison; its peak
// memory above what the process kept before it is reported too.
#include "bench/plain_files.h"
#include "bench/side_by_side.h"

#include "key/cipher_key.h"
#include "platform/files/file_metadata.h"
#include "platform/files/file_services.h"
#include "transform/batch_run.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

struct FileSet {
    std::string folder;
    std::vector<std::string> names;
};

// `count` files of `size` bytes, named by numbers of equal width so that a thousand of
// them fit in the selection.
FileSet MakeFiles(std::size_t count, std::size_t size) {
    FileSet set{MakeBenchFolder(), {}};
    const int width = count > 100 ? 3 : 2;
    const std::string bytes = SampleBytes(size);
    for (std::size_t i = 0; i < count; ++i) {
        char name[24];
        std::snprintf(name, sizeof(name), "%0*zu", width, i);
        set.names.push_back(name);
        std::ofstream(set.folder + "/" + name, std::ios::binary) << bytes;
    }
    return set;
}

// A field of /proc/self/status in KiB: "VmRSS:" resident now, "VmHWM:" the peak.
long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(field.size()));
        }
    }
    return 0;
}

// Starts the peak over from what is resident now.
void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void RunBatch(const FileSet& set, unsigned workers) {
    RunWorkers = workers;
    static char selection[FileSelectionSize];
    std::memset(selection, 0, sizeof(selection));
    std::string layout = set.folder + '\0';
    NameOffset = static_cast<std::uint16_t>(layout.size());
    for (const auto& name : set.names) {
        layout += name + '\0';
    }
    if (layout.size() >= FileSelectionSize) {
        std::fprintf(stderr, "the names do not fit in the selection\n");
        std::exit(1);
    }
    layout.copy(selection, layout.size());
    RunLog =
        OpenFile((set.folder + ".log").c_str(), FileAccess::Write, FileDisposition::CreateAlways);
    KeySlot = 0x5A5A1234;
    PinSelectionFolder(set.folder.c_str());
    ProcessSelection(RunDirection::Encrypt, set.folder.c_str(), selection);
    DropSelectionFolder();
}

void CopyOver(const FileSet& set, bool flush) {
    const std::string directory = set.folder + "/";
    for (const auto& name : set.names) {
        const std::string full = directory + name;
        const std::string temporary = directory + "Temporary" + name;
        WritePlain(temporary, ReadPlain(full), FileDisposition::CreateNew,
                   CreatePermissions::OwnerOnly, flush);
        if (flush) {
            FlushDirectory(directory.c_str());
        }
        DeleteFile(full.c_str());
        RenameFile(temporary.c_str(), full.c_str());
        if (flush) {
            FlushDirectory(directory.c_str());
        }
    }
}

void SwapOver(const FileSet& set) {
    const FolderHandle folder = OpenFolder(set.folder.c_str());
    for (const auto& name : set.names) {
        const FileAt selected{folder, name.c_str()};
        const std::string temporaryName = "Temporary" + name;
        const FileAt temporary{folder, temporaryName.c_str()};
        FileHandle kept = InvalidFileHandle;
        const PlainContent content = ReadPlainKept(selected, kept);
        FileEntry entry;
        LeaseFile(kept);
        WritePlain(set.folder + "/" + temporaryName, content, FileDisposition::CreateNew,
                   CreatePermissions::OwnerOnly, true);
        FlushFolder(folder);
        LeaseUnbroken(kept);
        LookupFile(selected, entry);
        LookupFile(temporary, entry);
        ExchangeFiles(selected, temporary);
        LeaseUnbroken(kept);
        LookupFile(temporary, entry);
        FileMetadata metadata;
        ReadMetadata(kept, metadata);
        LookupFile(selected, entry);
        CloseFile(kept);
        DeleteFile(temporary);
        FlushFolder(folder);
        LookupFile(selected, entry);
    }
    CloseFolder(folder);
}

void BatchAgainstCopy(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(1));
    const FileSet set = MakeFiles(count, size);
    const unsigned workers = RunWorkers;
    long idleKiB = 0;
    long peakAboveIdleKiB = 0;
    // Each variant starts with nothing left to write back from the one before.
    const auto medians =
        MeasureSideBySide(state,
                          {{"batch",
                            [&] {
                                RunBatch(set, workers);
                                peakAboveIdleKiB =
                                    std::max(peakAboveIdleKiB, StatusKiB("VmHWM:") - idleKiB);
                            }},
                           {"batch_one_at_a_time", [&] { RunBatch(set, 1); }},
                           {"durable_copy", [&] { CopyOver(set, true); }},
                           {"plain_copy", [&] { CopyOver(set, false); }},
                           {"durable_swap", [&] { SwapOver(set); }}},
                          [&] {
                              ::sync();
                              ResetPeakMemory();
                              idleKiB = StatusKiB("VmRSS:");
                          });
    RunWorkers = workers;
    state.counters["workers"] = workers;
    state.counters["ratio_to_durable_copy"] = medians[0] / medians[2];
    state.counters["one_at_a_time_ratio"] = medians[1] / medians[2];
    state.counters["batch_peak_mib_above_idle"] = static_cast<double>(peakAboveIdleKiB) / 1024;
    state.counters["flush_ms_per_file"] = (medians[2] - medians[3]) / static_cast<double>(count);
    // What holding, leasing, looking and swapping add to the durable copy.
    state.counters["swap_ms_per_file"] = (medians[4] - medians[2]) / static_cast<double>(count);
    state.counters["batch_ms_per_file"] = medians[0] / static_cast<double>(count);
    std::filesystem::remove_all(set.folder);
    std::filesystem::remove(set.folder + ".log");
}
BENCHMARK(BatchAgainstCopy)
    ->ArgNames({"files", "bytes"})
    ->Args({1000, 4096})
    ->Args({100, 5 * 1024 * 1024})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane

BENCHMARK_MAIN();
