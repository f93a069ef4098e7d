// The order of a run: files rewritten on several threads at once, begun in selection
// order, their lines written in that order by one thread alone.
#pragma once

#include "transform/status_line.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane {

// What a schedule is given; it never changes once the workers have started.
struct SchedulePlan {
    std::vector<std::string> names;
    // For each name, the earlier name that reaches the same file, whose outcome it takes
    // instead of a second rewrite; nothing for a name of its own. As long as `names`.
    std::vector<std::optional<std::size_t>> sameAs;
    // Groups worked on at once; at least 1.
    std::size_t workers = 1;
    // A worker gathers up to `groupFiles` files into one group (at least 1), and takes no
    // more once the group holds `groupBytes`: a large file ends its group, so that its
    // flush overlaps what the other workers write.
    std::size_t groupFiles = 1;
    std::uint64_t groupBytes = 0;
    // Begins the file of one name and gives the bytes it wrote; called on a worker,
    // several at once.
    std::function<std::uint64_t(std::size_t index)> begin;
    // Finishes the files begun for one group, in the order they were begun, and gives
    // their outcomes in that order; called on a worker, several at once.
    std::function<std::vector<FileOutcome>(std::span<const std::size_t> group)> finish;
    // The line for a file done; called once per name, one call at a time.
    std::function<std::string(std::size_t index, FileOutcome outcome)> line;
    // Writes one line; called on the writing thread alone, in selection order. False
    // stops the run: no file is begun after it and no line is written after it.
    std::function<bool(const std::string& line)> write;
};

// How a schedule ended.
struct ScheduleEnd {
    std::size_t begun = 0; // the first files, begun and finished
    bool writeFailed = false;
};

// Rewrites every name of `plan`, the calling thread writing the lines while up to
// `workers` threads rewrite, each a group of files at a time. A group is a run of names
// begun one after the other: it ends at its bounds, or before a name that shares a name
// with a running file (its own, or its temporary name) or reaches the file of another.
// A group begins only while fewer groups are running, or done with a line waiting, than
// there are workers, and a name only once no running file shares a name with it: one
// worker rewrites one group after the other, its lines written before the next begins.
// Where no thread can be had, the calling thread does both in turn, and the run still
// goes through.
ScheduleEnd RunFilesInOrder(const SchedulePlan& plan);

} // namespace corvane
