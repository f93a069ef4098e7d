#include "transform/batch_run.h"

#include "files/descriptor_limit.h"
#include "files/file_system_facts.h"
#include "transform/block_file.h"
#include "transform/file_buffers.h"
#include "transform/file_rewrite.h"
#include "transform/rewrite_group.h"
#include "transform/run_schedule.h"
#include "transform/same_files.h"
#include "transform/status_line.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// The name in the directory, with exactly one separator between them; an empty directory
// is the root.
std::string JoinPath(const std::string& directory, const char* name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path + name;
}

// While the run goes on only `done` is read, for the progress shown; `rewritten` is read
// once the run's thread has been joined (the counts at its end). So the two need no
// order between them: a reader of both during the run could see the file in one and not
// yet in the other.
void CountFile(RunProgress* progress, FileOutcome outcome) {
    if (progress == nullptr) {
        return;
    }
    if (outcome == FileOutcome::Success) {
        ++progress->rewritten;
    }
    ++progress->done;
}

// Counts the file in `progress` and gives its line.
std::string LineFor(const RunInputs& inputs, const char* name, FileOutcome outcome,
                    RunProgress* progress) {
    CountFile(progress, outcome);
    return StatusLine(JoinPath(inputs.directory, name),
                      StatusText(inputs.direction, outcome, name));
}

// False when the log's lines may not have reached the device.
bool CloseRunLog(OwnedFile& log) {
    if (!log.valid()) {
        return true;
    }
    const FileResult flushed = FlushFile(log.get());
    const FileResult closed = log.Close();
    return flushed && closed;
}

} // namespace

namespace {

// Each file of a group holds two descriptors until its turn (the file read and the new
// one), so groups and workers are cut down to what the limit leaves, less a reserve for
// what the rest of the process opens meanwhile.
void FitDescriptorLimit(SchedulePlan& plan) {
    constexpr std::size_t Reserve = 16;
    constexpr std::size_t PerFile = 2;
    const std::size_t spare = SpareDescriptors();
    const std::size_t files = spare > Reserve + PerFile ? (spare - Reserve) / PerFile : 1;
    plan.workers = std::clamp<std::size_t>(files, 1, plan.workers);
    plan.groupFiles = std::clamp<std::size_t>(files / plan.workers, 1, plan.groupFiles);
}

// What a file will write, rounded up to whole blocks, as far as its lookup tells.
std::uint64_t ExpectedSize(FolderHandle folder, const std::string& name) {
    FileEntry entry;
    if (!StaysInFolder(name.c_str()) || !LookupFile({folder, name.c_str()}, entry) ||
        !entry.regular || entry.size > MaxFileSize) {
        return 0;
    }
    return (entry.size + sizeof(Block) - 1) / sizeof(Block) * sizeof(Block);
}

// Where the file system writes the log's lines after the swaps made before them: it
// keeps order, and the log lies on it.
bool LogFollowsSwaps(FolderHandle folder, FileHandle log) {
    FileEntry here;
    FileEntry logged;
    return LookupFile({folder, "."}, here) && InspectFile(log, logged) &&
           here.device == logged.device;
}

} // namespace

std::optional<LogFailure> ProcessSelection(RunInputs inputs, RunProgress* progress) {
    const RunInputs& run = inputs;
    const FolderHandle folder = run.folder.get();
    if (progress != nullptr) {
        progress->files = run.names.size();
    }
    SchedulePlan plan;
    plan.names = run.names;
    for (const std::string& name : run.names) {
        plan.sizes.push_back(ExpectedSize(folder, name));
    }
    plan.sameAs = FindSameFiles(folder, run.names);
    plan.workers = std::clamp<std::size_t>(run.names.size(), 1, run.workers);
    plan.groupFiles = run.groupFiles;
    plan.groupBytes = MaxFileSize;
    FitFolderReadEntryByEntry(plan, CallsReadFolderEntryByEntry(folder));
    FitDescriptorLimit(plan);
    // Each file's rewrite, from its beginning to its group's end, on the one worker that
    // began it.
    std::vector<FileRewrite> rewrites(run.names.size());
    FolderFileSystemFlush fileSystem(folder);
    GroupFlush flush(fileSystem, plan.workers);
    const bool logFollowsSwaps = LogFollowsSwaps(folder, run.log.get());
    // The group's rewrites, moved out of `rewrites` for its steps and back after them.
    const auto inGroup = [&rewrites](std::span<const std::size_t> group, const auto& step) {
        std::vector<FileRewrite> files;
        for (const std::size_t index : group) {
            files.push_back(std::move(rewrites[index]));
        }
        const auto result = step(std::span<FileRewrite>(files));
        for (std::size_t i = 0; i < group.size(); ++i) {
            rewrites[group[i]] = std::move(files[i]);
        }
        return result;
    };
    // The lists the files are read into: one a worker, each taken again by its next file.
    FileBuffers buffers;
    const OwnerRights rights = ReadOwnerRights();
    plan.begin = [&run, &rewrites, &buffers, &rights, folder](std::size_t index) {
        BlockList buffer = buffers.Take();
        rewrites[index] = BeginRewrite(folder, run.key, run.names[index].c_str(), buffer, rights);
        buffers.GiveBack(std::move(buffer));
        return BegunFile{rewrites[index].size, rewrites[index].outOfDescriptors};
    };
    plan.prepare = [&inGroup, &flush, folder](std::span<const std::size_t> group) {
        inGroup(group, [&](std::span<FileRewrite> files) {
            PrepareGroup(folder, files, flush);
            return 0;
        });
    };
    plan.settle = [&inGroup, &flush, &run, folder,
                   logFollowsSwaps](std::span<const std::size_t> group, const LineWriter& line) {
        const LineDiscipline lines = logFollowsSwaps && flush.OrderTrusted()
                                         ? LineDiscipline::AfterEachSwap
                                         : LineDiscipline::AfterFlushOfSwaps;
        return inGroup(group, [&](std::span<FileRewrite> files) {
            return SettleGroup(folder, files, flush, lines, run.views,
                               [&](std::size_t position, FileOutcome outcome) {
                                   return line(group[position], outcome);
                               });
        });
    };
    plan.abandon = [&inGroup](std::span<const std::size_t> group) {
        inGroup(group, [](std::span<FileRewrite> files) {
            AbandonGroup(files);
            return 0;
        });
    };
    plan.complete = [&inGroup, &flush, folder](std::span<const std::size_t> group) {
        inGroup(group, [&](std::span<FileRewrite> files) {
            CompleteGroup(folder, files, flush);
            return 0;
        });
    };
    plan.line = [&run, progress](std::size_t index, FileOutcome outcome) {
        return LineFor(run, run.names[index].c_str(), outcome, progress);
    };
    plan.write = [&run](const std::string& line) {
        return static_cast<bool>(WriteFile(run.log.get(), line.data(), line.size()));
    };
    const ScheduleEnd end = RunFilesInOrder(plan);
    CompleteRun(folder, flush);
    // Files are swapped in order, so those reached are the first ones: the last of them is
    // where the run stopped, and every file after it is as it was.
    std::optional<LogFailure> failure;
    if (end.writeFailed) {
        failure = LogFailure{run.names[end.reached - 1], end.reached < run.names.size()};
    }
    // Lines that never reach the device are no record either. Every group's names were
    // flushed before this: a flush of the log alone may not carry the swaps with it.
    if (!CloseRunLog(inputs.log) && !failure && !run.names.empty()) {
        failure = LogFailure{run.names.back(), false};
    }
    // The marks of each file's turn came while the folder's events were still arriving;
    // one more, once nothing of the run follows, is what a file manager's views last see.
    std::vector<std::string> told;
    for (const FileRewrite& rewrite : rewrites) {
        TellViewsAgain(rewrite, run.views);
        if (rewrite.deleted || rewrite.moved) {
            told.push_back(rewrite.name);
        }
    }
    run.views.ForgetLeftovers(told);
    return failure;
}

} // namespace corvane
