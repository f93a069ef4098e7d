// The order of a run: files rewritten on several threads at once, begun in selection
// order, their lines written in that order by one thread alone.
#pragma once

#include "transform/status_line.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// What a schedule is given; it never changes once the workers have started.
struct SchedulePlan {
    std::vector<std::string> names;
    // For each name, the earlier name that reaches the same file, whose outcome it takes
    // instead of a second rewrite; nothing for a name of its own. As long as `names`.
    std::vector<std::optional<std::size_t>> sameAs;
    // Files rewritten at once; at least 1.
    std::size_t workers = 1;
    // Rewrites the file of one name; called on a worker, several at once.
    std::function<FileOutcome(std::size_t index)> rewrite;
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
// `workers` threads rewrite. A name begins only once no running file shares a name with
// it (its own, or its temporary name), and only while fewer files are running, or done
// with their line waiting, than there are workers: one worker rewrites one file after the
// other, each line written before the next file begins. Where no thread can be had, the
// calling thread does both in turn, and the run still goes through.
ScheduleEnd RunFilesInOrder(const SchedulePlan& plan);

} // namespace corvane
