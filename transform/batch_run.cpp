#include "transform/batch_run.h"

#include "base/selection_layout.h"
#include "transform/block_file.h"
#include "transform/file_rewrite.h"
#include "transform/rewrite_group.h"
#include "transform/run_schedule.h"
#include "transform/same_files.h"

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

// The rewritten count goes first, so that a reader never sees more rewritten than done.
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
    const bool flushed = FlushFile(log.get());
    const bool closed = log.Close();
    return flushed && closed;
}

} // namespace

RunInputs TakeRunInputs(RunDirection direction, const char* selectionDirectory,
                        const char (&fileSelection)[FileSelectionSize]) {
    RunInputs inputs;
    inputs.direction = direction;
    inputs.key = KeySlot;
    inputs.folder = SelectionFolder;
    inputs.directory = selectionDirectory;
    inputs.names = SelectionNames(fileSelection, FileSelectionSize, NameOffset);
    inputs.log = OwnedFile(std::exchange(RunLog, InvalidFileHandle));
    inputs.workers = std::max(RunWorkers, 1u);
    inputs.groupFiles = std::max(RunGroupFiles, 1u);
    return inputs;
}

std::string ProcessFile(const RunInputs& inputs, const char* name, RunProgress* progress) {
    GroupFlush flush(inputs.folder);
    FileRewrite rewrite = BeginRewrite(inputs.folder, inputs.key, name);
    FinishGroup(inputs.folder, std::span(&rewrite, 1), flush);
    return LineFor(inputs, name, *rewrite.outcome, progress);
}

std::optional<LogFailure> ProcessSelection(RunInputs inputs, RunProgress* progress) {
    const RunInputs& run = inputs;
    if (progress != nullptr) {
        progress->files = run.names.size();
    }
    SchedulePlan plan;
    plan.names = run.names;
    plan.sameAs = FindSameFiles(run.folder, run.names);
    plan.workers = std::min<std::size_t>(run.workers, run.names.size());
    plan.groupFiles = run.groupFiles;
    plan.groupBytes = MaxFileSize;
    // Each file's rewrite, from its beginning to its group's end, on the one worker that
    // began it.
    std::vector<FileRewrite> rewrites(run.names.size());
    GroupFlush flush(run.folder);
    plan.begin = [&run, &rewrites](std::size_t index) {
        rewrites[index] = BeginRewrite(run.folder, run.key, run.names[index].c_str());
        return rewrites[index].size;
    };
    plan.finish = [&run, &rewrites, &flush](std::span<const std::size_t> group) {
        std::vector<FileRewrite> files;
        for (const std::size_t index : group) {
            files.push_back(std::move(rewrites[index]));
        }
        FinishGroup(run.folder, files, flush);
        std::vector<FileOutcome> outcomes;
        for (const FileRewrite& file : files) {
            outcomes.push_back(*file.outcome);
        }
        return outcomes;
    };
    plan.line = [&run, progress](std::size_t index, FileOutcome outcome) {
        return LineFor(run, run.names[index].c_str(), outcome, progress);
    };
    plan.write = [&run](const std::string& line) {
        return WriteFile(run.log.get(), line.data(), line.size());
    };
    const ScheduleEnd end = RunFilesInOrder(plan);
    // Files begin in order, so those begun are the first ones: the last of them is where
    // the run stopped, and every file after it is as it was.
    std::optional<LogFailure> failure;
    if (end.writeFailed) {
        failure = LogFailure{run.names[end.begun - 1], end.begun < run.names.size()};
    }
    // Lines that never reach the device are no record either.
    if (!CloseRunLog(inputs.log) && !failure && !run.names.empty()) {
        failure = LogFailure{run.names.back(), false};
    }
    return failure;
}

std::optional<LogFailure> ProcessSelection(RunDirection direction, const char* selectionDirectory,
                                           const char (&fileSelection)[FileSelectionSize],
                                           RunProgress* progress) {
    return ProcessSelection(TakeRunInputs(direction, selectionDirectory, fileSelection), progress);
}

} // namespace corvane
