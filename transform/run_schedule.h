// The order of a run: groups of files rewritten on several threads at once, each group's
// names changed, and its lines written, in its turn in the selection's order.
//
//     SchedulePlan plan;             // names, sizes, bounds, and the steps of a group
//     ScheduleEnd end = RunFilesInOrder(plan);
//
// Each worker takes the next group, begins its files (`begin`, in order) and prepares
// them (`prepare`) beside the other workers; then it waits for the group's turn, which
// comes once every group before it is settled, and settles it (`settle`: the swaps and
// the lines, written through the writer it is handed, one line at a time); then it hands
// the turn on and completes the group (`complete`). So a kill at any instant leaves at
// most the files of the group in its turn swapped without their lines.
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

// How the beginning of one file went.
struct BegunFile {
    std::uint64_t bytes = 0; // written under its temporary name
    // The process had no descriptor to spare: the file was left as it was, and is taken
    // again once the files before it have let theirs go.
    bool again = false;
};

// The first group of a run holds up to this many files; see SchedulePlan::groupFiles.
constexpr std::size_t FirstGroupFiles = 8;

// Writes the line of one file of the group in its turn; false once the log cannot be
// written, after which no line is written.
using LineWriter = std::function<bool(std::size_t index, FileOutcome outcome)>;

// What a schedule is given; it never changes once the workers have started.
struct SchedulePlan {
    std::vector<std::string> names;
    // For each name, the bytes its file will write, as far as is known beforehand (0 where
    // not); as long as `names`. They bound the groups.
    std::vector<std::uint64_t> sizes;
    // For each name, the earlier name that reaches the same file, whose outcome it takes
    // instead of a second rewrite; nothing for a name of its own. As long as `names`.
    std::vector<std::optional<std::size_t>> sameAs;
    // Groups worked on at once; at least 1.
    std::size_t workers = 1;
    // A group holds up to `groupFiles` consecutive names (at least 1; fewer where the
    // selection would not give every worker a group, and fewer in the first groups, from
    // FirstGroupFiles, each twice the one before), and takes no more once it holds
    // `groupBytes`: a large file ends its group, so that its flush overlaps what the other
    // workers write.
    std::size_t groupFiles = 1;
    std::uint64_t groupBytes = 0;
    // The steps of a group, by index; each called on a worker, several workers at once,
    // but `settle` and `abandon` only in the group's turn, one group at a time.
    std::function<BegunFile(std::size_t index)> begin;
    std::function<void(std::span<const std::size_t> group)> prepare;
    // Decides the group's files in order and writes their lines through the writer; gives
    // how many of the group's first files it reached (swapped, or decided without), the
    // rest being left as they were because a line failed.
    std::function<std::size_t(std::span<const std::size_t> group, const LineWriter& line)> settle;
    // In the turn of a group that comes after a failed line: its files are left as they were.
    std::function<void(std::span<const std::size_t> group)> abandon;
    std::function<void(std::span<const std::size_t> group)> complete;
    // The line for a file decided; called once per name, in its group's turn. Like
    // `write`, it runs with no lock of the schedule held: the turn alone keeps the calls
    // one at a time, each seeing what the one before it left.
    std::function<std::string(std::size_t index, FileOutcome outcome)> line;
    // Writes one line, in selection order, one call at a time. False stops the run: no
    // file is swapped after it and no line is written after it.
    std::function<bool(const std::string& line)> write;
};

// How a schedule ended.
struct ScheduleEnd {
    std::size_t reached = 0; // the first files, rewritten or decided; the rest as they were
    bool writeFailed = false;
};

// Where every call that names a file in the folder reads the folder's entries one by one
// and flushes reach no device (CallsReadFolderEntryByEntry), the plan takes one file at a
// time: each file in flight adds its temporary name to what every call reads, the daemon
// answers one call at a time, so workers overlap nothing, and a group's shared flush saves
// nothing. Elsewhere the plan stays as it is.
void FitFolderReadEntryByEntry(SchedulePlan& plan, bool callsReadFolderEntryByEntry);

// Rewrites every name of `plan`. Groups are runs of consecutive names within the plan's
// bounds; a name that reaches the file of an earlier one is a group of its own, and a
// group ends before a name that shares a name (its own, or its temporary name) with an
// earlier name of the group. A file that shares a name with an earlier file of another
// group begins once that one is settled. Where no thread can be had, the calling thread
// does the work, and the run still goes through.
ScheduleEnd RunFilesInOrder(const SchedulePlan& plan);

} // namespace corvane
