#include "transform/run_schedule.h"

#include "base/mutex.h"
#include "transform/temporary_file.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace corvane {

namespace {

// For each name, the latest earlier name whose rewrite touches one of its names: the same
// name, or one's temporary name is the other's name. Run together they would meet in
// each other's files. Names that take an earlier file's outcome touch nothing.
std::vector<std::optional<std::size_t>> EarlierSharers(const SchedulePlan& plan) {
    std::vector<std::optional<std::size_t>> sharers(plan.names.size());
    std::unordered_map<std::string, std::size_t> latest; // by a name a rewrite touches
    const auto note = [&](std::optional<std::size_t>& sharer, const std::string& name) {
        if (const auto found = latest.find(name); found != latest.end()) {
            sharer = std::max(sharer.value_or(0), found->second);
        }
    };
    for (std::size_t i = 0; i < plan.names.size(); ++i) {
        if (plan.sameAs[i]) {
            continue;
        }
        const std::string& name = plan.names[i];
        const std::string temporary = TemporaryName(name);
        note(sharers[i], name);
        note(sharers[i], temporary);
        latest[name] = i;
        latest[temporary] = i;
    }
    return sharers;
}

// The groups, as [first, end) ranges of consecutive names.
std::vector<std::pair<std::size_t, std::size_t>>
Groups(const SchedulePlan& plan, const std::vector<std::optional<std::size_t>>& sharers) {
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    const std::size_t count = plan.names.size();
    // A selection too small to fill a group for every worker is shared out among them.
    const std::size_t most =
        std::clamp<std::size_t>((count + plan.workers - 1) / plan.workers, 1, plan.groupFiles);
    // The first groups are small and each is twice the one before, so that the first
    // turn comes soon; later groups take the whole bound, and share fewer flushes.
    std::size_t bound = std::min(most, FirstGroupFiles);
    for (std::size_t first = 0; first < count; bound = std::min(most, bound * 2)) {
        std::size_t end = first + 1;
        if (!plan.sameAs[first]) {
            std::uint64_t bytes = plan.sizes[first];
            while (end < count && end - first < bound && bytes < plan.groupBytes &&
                   !plan.sameAs[end] && !(sharers[end] && *sharers[end] >= first)) {
                bytes += plan.sizes[end++];
            }
        }
        groups.emplace_back(first, end);
        first = end;
    }
    return groups;
}

// What the workers share while the run goes on.
class Schedule {
public:
    explicit Schedule(const SchedulePlan& plan)
        : plan_(plan), sharers_(EarlierSharers(plan)), groups_(Groups(plan, sharers_)),
          outcomes_(plan.names.size()) {}

    std::size_t GroupCount() const { return groups_.size(); }

    // A worker's loop: takes the next group until none is left.
    void RewriteFiles() EXCLUDES(mutex_) {
        for (;;) {
            std::pair<std::size_t, std::size_t> range;
            {
                const MutexLock lock(mutex_);
                if (nextGroup_ == groups_.size()) {
                    return;
                }
                range = groups_[nextGroup_++];
            }
            RewriteRange(range.first, range.second);
        }
    }

    ScheduleEnd End() EXCLUDES(mutex_) {
        const MutexLock lock(mutex_);
        return ScheduleEnd{reached_, writeFailed_};
    }

private:
    // Rewrites names [first, end), in as many turns as descriptors allow.
    void RewriteRange(std::size_t first, std::size_t end) EXCLUDES(mutex_) {
        if (plan_.sameAs[first]) {
            SettleInTurn({first});
            return;
        }
        std::vector<std::size_t> group;
        for (std::size_t index = first; index < end;) {
            WaitForSharer(index);
            if (plan_.begin(index).again) {
                if (!group.empty()) {
                    // Out of descriptors: the files begun so far go through now, and let
                    // theirs go; this one begins the next group.
                    FinishGroup(group);
                    group.clear();
                    continue;
                }
                BeginAlone(index);
            }
            group.push_back(index++);
        }
        FinishGroup(group);
    }

    // A file that shares a name with an earlier file of another group waits until that
    // group is settled: the earlier one is never held up by a later one.
    void WaitForSharer(std::size_t index) EXCLUDES(mutex_) {
        if (!sharers_[index]) {
            return;
        }
        const MutexLock lock(mutex_);
        while (nextToSettle_ <= *sharers_[index] && !writeFailed_) {
            changed_.Wait(mutex_);
        }
    }

    // A file that found no descriptor with none of its group begun: the groups before it
    // let theirs go as they are settled. Once none is left before it, the descriptors are
    // held by groups that wait for it, and the file keeps the outcome its last try gave.
    void BeginAlone(std::size_t index) EXCLUDES(mutex_) {
        for (;;) {
            {
                const MutexLock lock(mutex_);
                if (nextToSettle_ == index) {
                    return;
                }
                const std::size_t settled = nextToSettle_;
                while (nextToSettle_ == settled) {
                    changed_.Wait(mutex_);
                }
            }
            if (!plan_.begin(index).again) {
                return;
            }
        }
    }

    void FinishGroup(const std::vector<std::size_t>& group) EXCLUDES(mutex_) {
        if (group.empty()) {
            return;
        }
        plan_.prepare(group);
        SettleInTurn(group);
        plan_.complete(group);
    }

    // Waits for the group's turn, settles it, and hands the turn on.
    void SettleInTurn(const std::vector<std::size_t>& group) EXCLUDES(mutex_) {
        {
            const MutexLock lock(mutex_);
            while (nextToSettle_ != group.front()) {
                changed_.Wait(mutex_);
            }
        }
        // Only the group in its turn runs here, so the lines come one at a time, in order.
        std::size_t reached = 0;
        if (!WriteFailed()) {
            if (const std::optional<std::size_t> first = plan_.sameAs[group.front()]) {
                WriteLine(group.front(), OutcomeOf(*first));
                reached = 1;
            } else {
                reached = plan_.settle(group, [this](std::size_t index, FileOutcome outcome) {
                    return WriteLine(index, outcome);
                });
            }
        } else if (!plan_.sameAs[group.front()]) {
            plan_.abandon(group);
        }
        const MutexLock lock(mutex_);
        if (reached > 0) {
            reached_ = group.front() + reached;
        }
        nextToSettle_ = group.back() + 1;
        changed_.NotifyAll();
    }

    bool WriteFailed() EXCLUDES(mutex_) {
        const MutexLock lock(mutex_);
        return writeFailed_;
    }

    FileOutcome OutcomeOf(std::size_t index) EXCLUDES(mutex_) {
        const MutexLock lock(mutex_);
        return *outcomes_[index];
    }

    // In the turn of the group that holds `index`. The plan's line and write run outside
    // the lock: the turn alone keeps them one at a time.
    bool WriteLine(std::size_t index, FileOutcome outcome) EXCLUDES(mutex_) {
        {
            const MutexLock lock(mutex_);
            outcomes_[index] = outcome;
            if (writeFailed_) {
                return false;
            }
        }
        if (plan_.write(plan_.line(index, outcome))) {
            return true;
        }
        const MutexLock lock(mutex_);
        writeFailed_ = true;
        return false;
    }

    // Never change while the run goes on.
    const SchedulePlan& plan_;
    const std::vector<std::optional<std::size_t>> sharers_;
    const std::vector<std::pair<std::size_t, std::size_t>> groups_;

    // Held only to read and change the fields below, never across a step of the plan.
    Mutex mutex_;
    CondVar changed_; // wakes whoever waits for a turn or a settled file
    std::size_t nextGroup_ GUARDED_BY(mutex_) = 0;
    std::size_t nextToSettle_ GUARDED_BY(mutex_) = 0; // the first name whose group is unsettled
    std::size_t reached_ GUARDED_BY(mutex_) = 0;
    std::vector<std::optional<FileOutcome>> outcomes_ GUARDED_BY(mutex_); // of files settled
    bool writeFailed_ GUARDED_BY(mutex_) = false; // nothing more is swapped or written
};

} // namespace

void FitFolderReadEntryByEntry(SchedulePlan& plan, bool callsReadFolderEntryByEntry) {
    if (callsReadFolderEntryByEntry) {
        plan.workers = 1;
        plan.groupFiles = 1;
    }
}

ScheduleEnd RunFilesInOrder(const SchedulePlan& plan) {
    Schedule schedule(plan);
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 0; i < plan.workers && i < schedule.GroupCount(); ++i) {
            try {
                workers.emplace_back([&schedule] { schedule.RewriteFiles(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        if (workers.empty()) {
            schedule.RewriteFiles();
        }
    }
    return schedule.End();
}

} // namespace corvane
