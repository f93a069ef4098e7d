// Ways to make a group of freshly written files durable, side by side on each file system
// it is given: one syncfs for the file system; each file's own fsync, from one thread or
// from eight at once; sync_file_range to start every file's write-back first, then each
// fsync; and syncfs while another writer (a thread that stands for another program)
// writes a large file on the same file system, which syncfs waits for too. The same group
// of files is written unflushed, untimed, before each variant, which times only the
// flushing.
//
// The file systems come from CORVANE_BENCH_FOLDERS, "name=folder,name=folder=device" (by
// default "disk=/tmp"); bench/run_on_images.sh -i "ext4 xfs btrfs" hands it disk images.
#include "bench/plain_files.h"
#include "bench/side_by_side.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

// The group, written and closed without a flush; the descriptors are opened again for
// the flushes, as a run that keeps no file open would.
class Group {
public:
    Group(const std::string& folder, std::size_t count, std::size_t size)
        : folder_(folder), bytes_(SampleBytes(size)) {
        for (std::size_t i = 0; i < count; ++i) {
            paths_.push_back(folder + "/" + std::to_string(i));
        }
    }
    void Write() {
        for (const auto& path : paths_) {
            const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (descriptor < 0 || ::write(descriptor, bytes_.data(), bytes_.size()) !=
                                      static_cast<ssize_t>(bytes_.size())) {
                std::perror(path.c_str());
                std::exit(1);
            }
            ::close(descriptor);
        }
    }
    void Remove() {
        for (const auto& path : paths_) {
            ::unlink(path.c_str());
        }
        ::sync();
    }
    const std::vector<std::string>& Paths() const { return paths_; }
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
    std::string bytes_;
    std::vector<std::string> paths_;
};

void FlushEach(const std::vector<std::string>& paths, std::size_t from, std::size_t step,
               bool startFirst) {
    std::vector<int> descriptors;
    for (std::size_t i = from; i < paths.size(); i += step) {
        descriptors.push_back(::open(paths[i].c_str(), O_WRONLY));
    }
    if (startFirst) {
        for (const int descriptor : descriptors) {
            ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
    }
    for (const int descriptor : descriptors) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

void FlushInThreads(const std::vector<std::string>& paths, std::size_t threads) {
    std::vector<std::thread> flushing;
    for (std::size_t t = 0; t < threads; ++t) {
        flushing.emplace_back([&paths, t, threads] { FlushEach(paths, t, threads, false); });
    }
    for (auto& thread : flushing) {
        thread.join();
    }
}

void SyncFileSystem(const std::string& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ::syncfs(descriptor);
    ::close(descriptor);
}

// Another program's large write on the same file system, going on while the group is
// flushed: 1 MiB at a time, never flushed, until it is stopped.
class BackgroundWriter {
public:
    explicit BackgroundWriter(const std::string& path)
        : path_(path), thread_([this] { Write(); }) {}
    ~BackgroundWriter() {
        stop_ = true;
        thread_.join();
        ::unlink(path_.c_str());
    }
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

private:
    void Write() {
        const std::string chunk = SampleBytes(1 << 20);
        const int descriptor = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::size_t written = 0;
        // At most 1 GiB, so that a slow flush cannot fill the file system.
        while (!stop_ && written < (std::size_t{1} << 30)) {
            if (::write(descriptor, chunk.data(), chunk.size()) <= 0) {
                break;
            }
            written += chunk.size();
        }
        ::close(descriptor);
    }
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void GroupFlush(benchmark::State& state, const BenchLocation& location) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(1));
    const std::string folder = MakeBenchFolder(location.root);
    Group group(folder, count, size);
    // The group is written, unflushed, before each variant; only the flush is timed.
    std::vector<Variant> variants;
    const auto add = [&variants](const std::string& name, std::function<void()> flush) {
        variants.push_back({name, std::move(flush)});
    };
    add("syncfs", [&] { SyncFileSystem(group.Folder()); });
    add("fsync_each", [&] { FlushEach(group.Paths(), 0, 1, false); });
    add("fsync_8_threads", [&] { FlushInThreads(group.Paths(), 8); });
    add("sync_file_range_then_fsync", [&] { FlushEach(group.Paths(), 0, 1, true); });
    // Only the syncfs is timed here, not the other program's start and end: this variant
    // keeps its own times, which replace its side-by-side median below.
    std::vector<double> besideWriter;
    add("syncfs_beside_writer", [&] {
        const BackgroundWriter writer(folder + "-other");
        // Let the other write get going before the group is flushed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto start = std::chrono::steady_clock::now();
        SyncFileSystem(group.Folder());
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        besideWriter.push_back(took.count());
    });
    const auto medians = MeasureSideBySide(
        state, variants,
        [&group] {
            group.Remove();
            group.Write();
        },
        location.device);
    group.Remove();
    state.counters["fsync_8_threads_to_syncfs"] = medians[2] / medians[0];
    state.counters["sync_file_range_to_syncfs"] = medians[3] / medians[0];
    std::sort(besideWriter.begin(), besideWriter.end());
    const double beside = besideWriter.empty() ? 0 : besideWriter[besideWriter.size() / 2];
    state.counters["syncfs_beside_writer_ms"] = beside;
    state.counters["syncfs_beside_writer_to_syncfs"] = beside / medians[0];
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace corvane

int main(int argc, char** argv) {
    corvane::RegisterOnEachLocation("GroupFlush", 6, corvane::GroupFlush);
    return corvane::RunRegisteredBenchmarks(argc, argv);
}
