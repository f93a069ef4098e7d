#include "transform/run_schedule.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace corvane {

namespace {

// Two files whose rewrites touch one name: the same name, or one's temporary name is the
// other's name. Run together they would meet in each other's files.
bool ShareAName(const std::string& one, const std::string& other) {
    return one == other || TemporaryName(one) == other || TemporaryName(other) == one;
}

// What the workers and the writer share while the run goes on.
class Schedule {
public:
    explicit Schedule(const SchedulePlan& plan)
        : plan_(plan), outcomes_(plan.names.size()), lines_(plan.names.size()) {}

    // A worker's loop: begins groups of files until none is left or a line failed.
    void RewriteFiles() {
        std::unique_lock lock(mutex_);
        while (RewriteNext(lock)) {
        }
    }

    // The writer's loop: writes each line once its file is done and the lines before it
    // are written, until every line is written or one failed.
    void WriteLines() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return LineWaiting() || Ended(); });
            if (!WriteWaitingLine(lock)) {
                return;
            }
        }
    }

    // Where the calling thread is the only one: one group, then its lines, in turn.
    void RewriteAndWriteInTurn() {
        std::unique_lock lock(mutex_);
        while (RewriteNext(lock)) {
            while (LineWaiting() && WriteWaitingLine(lock)) {
            }
        }
    }

    // Read once every thread has ended.
    ScheduleEnd End() {
        const std::lock_guard lock(mutex_);
        return ScheduleEnd{nextToBegin_, writeFailed_};
    }

private:
    bool Ended() const { return writeFailed_ || nextToWrite_ == plan_.names.size(); }

    // The next line's file is done and the line not yet written: the writer has work,
    // which takes the place of one worker.
    bool LineWaiting() const {
        return !writeFailed_ && nextToWrite_ < lines_.size() && lines_[nextToWrite_].has_value();
    }

    bool SharesANameWithARunningFile(std::size_t index) const {
        return std::any_of(running_.begin(), running_.end(), [&](std::size_t other) {
            return ShareAName(plan_.names[index], plan_.names[other]);
        });
    }

    bool MayBegin(std::size_t index) const {
        const std::size_t busy = groupsRunning_ + (LineWaiting() ? 1 : 0);
        return busy < plan_.workers && !SharesANameWithARunningFile(index);
    }

    // Whether the next name may join a group that holds `files` files and `bytes` bytes.
    // A name that reaches the file of an earlier one waits for that one's outcome: it
    // begins a group of its own, never waiting inside one whose outcomes it would hold up.
    bool MayJoin(std::size_t files, std::uint64_t bytes) const {
        return !writeFailed_ && nextToBegin_ < plan_.names.size() && files < plan_.groupFiles &&
               bytes < plan_.groupBytes && !plan_.sameAs[nextToBegin_] &&
               !SharesANameWithARunningFile(nextToBegin_);
    }

    // The file of `index` is done: its line waits for the writer.
    void Done(std::size_t index, FileOutcome outcome) {
        lines_[index] = plan_.line(index, outcome);
        std::erase(running_, index);
        outcomes_[index] = outcome;
    }

    // Begins, rewrites and finishes one group; false when no file is left to begin.
    bool RewriteNext(std::unique_lock<std::mutex>& lock) {
        changed_.wait(lock, [&] {
            return writeFailed_ || nextToBegin_ == plan_.names.size() || MayBegin(nextToBegin_);
        });
        if (writeFailed_ || nextToBegin_ == plan_.names.size()) {
            return false;
        }
        std::vector<std::size_t> group{nextToBegin_++};
        running_.push_back(group.front());
        ++groupsRunning_;
        if (const std::optional<std::size_t> first = plan_.sameAs[group.front()]) {
            // Begun before this one, so it is running or done.
            changed_.wait(lock, [&] { return outcomes_[*first].has_value(); });
            Done(group.front(), *outcomes_[*first]);
        } else {
            std::uint64_t bytes = 0;
            for (;;) {
                lock.unlock();
                bytes += plan_.begin(group.back());
                lock.lock();
                if (!MayJoin(group.size(), bytes)) {
                    break;
                }
                group.push_back(nextToBegin_++);
                running_.push_back(group.back());
            }
            lock.unlock();
            const std::vector<FileOutcome> outcomes = plan_.finish(group);
            lock.lock();
            for (std::size_t i = 0; i < group.size(); ++i) {
                Done(group[i], outcomes[i]);
            }
        }
        --groupsRunning_;
        changed_.notify_all();
        return true;
    }

    // Writes the waiting line outside the lock; false once nothing is left to write.
    bool WriteWaitingLine(std::unique_lock<std::mutex>& lock) {
        if (!LineWaiting()) {
            return false;
        }
        const std::string line = std::move(*lines_[nextToWrite_]);
        lock.unlock();
        const bool written = plan_.write(line);
        lock.lock();
        if (!written) {
            writeFailed_ = true;
        } else {
            lines_[nextToWrite_].reset();
            ++nextToWrite_;
        }
        changed_.notify_all();
        return written;
    }

    // Never changes while the run goes on.
    const SchedulePlan& plan_;

    // Everything below is guarded by mutex_; changed_ wakes whoever waits on it.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t nextToBegin_ = 0;
    std::size_t groupsRunning_ = 0;
    std::vector<std::size_t> running_;                 // files begun and not yet done
    std::vector<std::optional<FileOutcome>> outcomes_; // of files done
    // Of files done, until written; only the writing thread takes one out and moves
    // nextToWrite_ on, so lines_[nextToWrite_] stays set while it is being written.
    std::vector<std::optional<std::string>> lines_;
    std::size_t nextToWrite_ = 0;
    bool writeFailed_ = false; // nothing more is begun or written
};

} // namespace

ScheduleEnd RunFilesInOrder(const SchedulePlan& plan) {
    Schedule schedule(plan);
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 0; i < plan.workers && i < plan.names.size(); ++i) {
            try {
                workers.emplace_back([&schedule] { schedule.RewriteFiles(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        if (workers.empty()) {
            schedule.RewriteAndWriteInTurn();
        } else {
            schedule.WriteLines();
        }
    }
    return schedule.End();
}

} // namespace corvane
