// The batch run against what users compare it with, side by side on each file system it
// is given: replacing the same files with a plain copy through the same services, once
// with the same flushes (write the temporary file, flush it, flush the folder, delete,
// rename, flush the folder), one file after the other, once without any, and once put in
// place as the batch run does it (the file kept and leased, the names exchanged after a
// look, the old file removed after another); a group that is made durable at once (every
// temporary file written unflushed, one syncfs, every exchange, one folder flush, the
// deletes, one folder flush); ccrypt rewriting the files in place (not durable); and cp of
// the files followed by sync. The batch runs as the program runs it, several groups of
// files at once; for comparison also with each file flushed on its own (ratio_to_file_by_file)
// and with one worker; its peak memory above what the process held before it is reported
// too.
//
// The file systems come from CORVANE_BENCH_FOLDERS, "name=folder,name=folder=device" (by
// default "disk=/tmp"); bench/run_on_images.sh hands it an image of each file system
// desktops have, with its loop device, whose flushes are counted for each variant.
#include "app/run_slots.h"
#include "bench/plain_files.h"
#include "bench/process_memory.h"
#include "bench/side_by_side.h"

#include "files/buffer_memory.h"
#include "files/file_leases.h"
#include "files/file_metadata.h"
#include "files/file_services.h"
#include "key/cipher_key.h"
#include "transform/batch_run.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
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
FileSet MakeFiles(const std::string& root, std::size_t count, std::size_t size) {
    FileSet set{MakeBenchFolder(root), {}};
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

// Starts the peak over from what is resident now. Memory that earlier variants freed
// goes back to the system first: left resident, the batch would reuse it and its peak
// would show nothing above idle.
void ResetPeakMemory() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

void RunBatch(const FileSet& set, unsigned workers, unsigned groupFiles = MaxGroupFiles) {
    RunWorkers = workers;
    RunGroupFiles = groupFiles;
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
    PinSelectionFolder(set.folder.c_str());
    RunProgress progress;
    ProcessSelection(
        TakeRunInputs(RunDirection::Encrypt, 0x5A5A1234, set.folder.c_str(), selection), &progress);
    DropSelectionFolder();
    // A run that rewrote fewer files did less work: its time would mean nothing.
    if (progress.rewritten != set.names.size()) {
        std::fprintf(stderr, "the batch rewrote %zu of %zu files\n", progress.rewritten.load(),
                     set.names.size());
        std::exit(1);
    }
}

// The folder opened, flushed and closed again, as a plain copy that flushes it would.
void FlushFolderAt(const std::string& directory) {
    const FolderHandle folder = OpenFolder(directory.c_str());
    FlushFolder(folder);
    CloseFolder(folder);
}

void CopyOver(const FileSet& set, bool flush) {
    const std::string directory = set.folder + "/";
    for (const auto& name : set.names) {
        const std::string full = directory + name;
        const std::string temporary = directory + "Temporary" + name;
        WritePlain(temporary, ReadPlain(full), FileDisposition::CreateNew,
                   CreatePermissions::OwnerOnly, flush);
        if (flush) {
            FlushFolderAt(directory);
        }
        DeleteFile(full.c_str());
        RenameFile(temporary.c_str(), full.c_str());
        if (flush) {
            FlushFolderAt(directory);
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

// The whole set as one group: every temporary file written and left unflushed, the one
// file system flushed once, every name exchanged, the folder flushed, the old files
// deleted, the folder flushed again. Two device flushes for the group, besides syncfs.
void GroupSwapOver(const FileSet& set) {
    const FolderHandle folder = OpenFolder(set.folder.c_str());
    for (const auto& name : set.names) {
        const PlainContent content = ReadPlain(set.folder + "/" + name);
        WritePlain(set.folder + "/Temporary" + name, content, FileDisposition::CreateNew,
                   CreatePermissions::OwnerOnly, false);
    }
    ::syncfs(folder);
    for (const auto& name : set.names) {
        const std::string temporaryName = "Temporary" + name;
        ExchangeFiles({folder, temporaryName.c_str()}, {folder, name.c_str()});
    }
    FlushFolder(folder);
    for (const auto& name : set.names) {
        const std::string temporaryName = "Temporary" + name;
        DeleteFile({folder, temporaryName.c_str()});
    }
    FlushFolder(folder);
    CloseFolder(folder);
}

// Runs a command line through the shell; the bench stops when it fails.
void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// ccrypt encrypts each file in place, over its own content, and renames it with its
// suffix; the names are put back untimed, before the next variant, and the files cut
// back to their size (ccrypt adds 32 bytes, which would take a file of 5 MiB over the
// run's limit).
void CcryptOver(const FileSet& set) {
    std::string command = "cd '" + set.folder + "' && ccrypt -e -f -K corvane-bench";
    for (const auto& name : set.names) {
        command += " " + name;
    }
    Run(command);
}

void PutBackCcryptNames(const FileSet& set, std::size_t size) {
    for (const auto& name : set.names) {
        const std::string full = set.folder + "/" + name;
        if (::access((full + ".cpt").c_str(), F_OK) == 0) {
            std::filesystem::rename(full + ".cpt", full);
            std::filesystem::resize_file(full, size);
        }
    }
}

// What a user does by hand: copies the files, then waits for the disk. The copy writes
// the data where cp would otherwise clone it (xfs, btrfs) and write nothing.
void CopyAndSync(const FileSet& set, const std::string& copy) {
    Run("cp -r --reflink=never '" + set.folder + "' '" + copy + "' && sync");
}

void BatchAgainstCopy(benchmark::State& state, const BenchLocation& location) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(1));
    const FileSet set = MakeFiles(location.root, count, size);
    const std::string copy = set.folder + "-copy";
    const unsigned workers = RunWorkers;
    long idleKiB = 0;
    long peakAboveIdleKiB = 0;
    // Each variant starts with nothing left to write back from the one before, and with
    // the files under their own names, alone in their folder.
    const auto medians = MeasureSideBySide(
        state,
        {{"batch",
          [&] {
              RunBatch(set, workers);
              peakAboveIdleKiB = std::max(peakAboveIdleKiB, StatusKiB("VmHWM:") - idleKiB);
          }},
         {"batch_one_worker", [&] { RunBatch(set, 1); }},
         {"batch_file_by_file", [&] { RunBatch(set, workers, 1); }},
         {"durable_copy", [&] { CopyOver(set, true); }},
         {"plain_copy", [&] { CopyOver(set, false); }},
         {"durable_swap", [&] { SwapOver(set); }},
         {"group_swap", [&] { GroupSwapOver(set); }},
         {"ccrypt", [&] { CcryptOver(set); }},
         {"cp_sync", [&] { CopyAndSync(set, copy); }}},
        [&] {
            PutBackCcryptNames(set, size);
            std::filesystem::remove_all(copy);
            ::sync();
            ResetPeakMemory();
            idleKiB = StatusKiB("VmRSS:");
        },
        location.device);
    PutBackCcryptNames(set, size);
    std::filesystem::remove_all(copy);
    RunWorkers = workers;
    state.counters["workers"] = workers;
    SetRatio(state, "ratio_to_durable_copy", medians[0], medians[3]);
    SetRatio(state, "ratio_to_durable_swap", medians[0], medians[5]);
    SetRatio(state, "ratio_to_group_swap", medians[0], medians[6]);
    SetRatio(state, "ratio_to_ccrypt", medians[0], medians[7]);
    SetRatio(state, "ratio_to_cp_sync", medians[0], medians[8]);
    SetRatio(state, "one_worker_ratio", medians[1], medians[3]);
    SetRatio(state, "ratio_to_one_worker", medians[0], medians[1]);
    SetRatio(state, "ratio_to_file_by_file", medians[0], medians[2]);
    state.counters["batch_peak_mib_above_idle"] = static_cast<double>(peakAboveIdleKiB) / 1024;
    // Figures of variants left out of the run stay unset.
    const auto perFile = [&](const char* name, double milliseconds) {
        if (!std::isnan(milliseconds)) {
            state.counters[name] = milliseconds / static_cast<double>(count);
        }
    };
    perFile("flush_ms_per_file", medians[3] - medians[4]);
    // What holding, leasing, looking and swapping add to the durable copy.
    perFile("swap_ms_per_file", medians[5] - medians[3]);
    perFile("batch_ms_per_file", medians[0]);
    std::filesystem::remove_all(set.folder);
    std::filesystem::remove(set.folder + ".log");
}

} // namespace
} // namespace corvane

int main(int argc, char** argv) {
    // As the program does, so that the peak memory is the program's.
    corvane::ShareOneHeapAcrossThreads();
    corvane::RegisterOnEachLocation("BatchAgainstCopy", 8, corvane::BatchAgainstCopy);
    return corvane::RunRegisteredBenchmarks(argc, argv);
}
