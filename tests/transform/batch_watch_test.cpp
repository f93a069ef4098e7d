// What a file manager that follows the folder's events shows after a run: it adds a name
// on a creation or a move into the folder and drops it on a delete or a move out. After
// the run it lists every chosen name and nothing that is not there. A swap of two names
// that both stay reaches such a watcher as two moves, so it misses one of them: the
// temporary file beside a file whose original was kept. A file manager that finds the
// old thumbnail of a name in the user's cache shows it: a run forgets them. One that
// dropped its request for thumbnails while the events came in asks again on a change after
// them: a run marks its files once more at its end.
#include "transform/batch_run.h"

#include "files/file_fault_seam.h"
#include "files/thumbnail_cache.h"
#include "tests/support/batch_runs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

using test::ScratchFolder;
using test::WriteBytes;

constexpr CipherKey Key = 0x0DDBA11F;

// The folder's names as a watcher that knows nothing but the events comes to see them.
class FolderWatcher {
public:
    explicit FolderWatcher(const std::string& folder, std::set<std::string> names)
        : names_(std::move(names)) {
        descriptor_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(descriptor_, 0);
        EXPECT_GE(::inotify_add_watch(descriptor_, folder.c_str(),
                                      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO),
                  0);
    }
    ~FolderWatcher() { ::close(descriptor_); }
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Follows every event queued so far, in order.
    const std::set<std::string>& Names() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(descriptor_, buffer, sizeof buffer);
            if (got <= 0) {
                EXPECT_TRUE(got < 0 && errno == EAGAIN) << "the event queue overflowed";
                return names_;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                EXPECT_EQ(event->mask & IN_Q_OVERFLOW, 0u);
                const std::string name = event->len > 0 ? event->name : "";
                if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
                    names_.insert(name);
                }
                if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
                    names_.erase(name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int descriptor_ = -1;
    std::set<std::string> names_;
};

struct WatchCase {
    const char* label;
    std::vector<FileFault> faults; // on "b", so that "a" and "c" go through
    const char* statusOfB;
    bool temporaryKept; // the watcher misses it, but the selected name stays shown
};

TEST(BatchWatch, AWatcherFollowingTheEventsShowsEveryFileAndNoTemporaryOne) {
    const WatchCase cases[] = {
        {"every file rewritten", {}, "Status: the file was succesfully encrypted!", false},
        {"the original kept after a failed delete",
         {{FileCall::Delete, 1, EACCES, "/Temporaryb"}},
         "Status: Error! Couldn't delete the original file: b. Probably access was denied. "
         "Encrypted file has the name Temporaryb",
         true},
        {"names that cannot be swapped",
         {{FileCall::Exchange, 1, EINVAL, "/b"}},
         "Status: the file was succesfully encrypted!",
         false},
    };
    for (const WatchCase& c : cases) {
        for (const unsigned workers : {1u, 3u}) {
            SCOPED_TRACE(std::string(c.label) + ", workers " + std::to_string(workers));
            const test::ScopedRunWorkers scoped(workers);
            ScratchFolder folder;
            ScratchFolder logs;
            const std::vector<std::string> names = {"a", "b", "c"};
            for (std::size_t i = 0; i < names.size(); ++i) {
                WriteBytes(folder / names[i], test::Pattern(100 + i, static_cast<unsigned>(i)));
            }
            FolderWatcher watcher(folder.Path(), {names.begin(), names.end()});
            std::string log;
            {
                ScopedFileFaults faults;
                for (const FileFault& fault : c.faults) {
                    ArmFileFault(fault);
                }
                log = test::RunBatch(RunDirection::Encrypt, folder.Path(), names, Key,
                                     logs / "EncrLog.log");
            }
            EXPECT_NE(log.find(test::ExpectedLine(folder / "b", c.statusOfB)), std::string::npos)
                << log;
            const std::vector<std::string> listed = test::Listing(folder.Path());
            std::set<std::string> shown(listed.begin(), listed.end());
            if (c.temporaryKept) {
                shown.erase("Temporaryb");
            }
            EXPECT_EQ(watcher.Names(), shown);
        }
    }
}

// XDG_CACHE_HOME for the test's length, as it was before afterwards.
// A cache home of its own for one test, named by XDG_CACHE_HOME while it lives.
class ScratchCacheHome {
public:
    ScratchCacheHome() {
        if (const char* old = std::getenv("XDG_CACHE_HOME")) {
            old_ = old;
        }
        ::setenv("XDG_CACHE_HOME", home_.Path().c_str(), 1);
    }
    ~ScratchCacheHome() {
        if (old_) {
            ::setenv("XDG_CACHE_HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
    }
    ScratchCacheHome(const ScratchCacheHome&) = delete;
    ScratchCacheHome& operator=(const ScratchCacheHome&) = delete;

    // Where the thumbnails go.
    std::string Thumbnails() const { return home_ / "thumbnails"; }

private:
    ScratchFolder home_;
    std::optional<std::string> old_;
};

// The thumbnails a cache holds for a file, as the thumbnail rules name them, in a size
// folder and in a program's folder of failure marks.
const char* const CacheFolders[] = {"normal", "large", "fail/tumbler"};

void CacheThumbnails(const std::string& cache, const std::string& file) {
    for (const char* folder : CacheFolders) {
        std::filesystem::create_directories(cache + "/" + folder);
        test::WriteText(cache + "/" + folder + "/" + ThumbnailName(FileUri(file)), "picture");
    }
}

// What a thumbnailer leaves half made of a file: its thumbnail's name with a number added.
std::string LeftoverPath(const std::string& cache, const std::string& file) {
    const std::string name = ThumbnailName(FileUri(file));
    return cache + "/normal/" + name.substr(0, name.size() - 4) + "-1798986802.png";
}

std::size_t ThumbnailsKept(const std::string& cache, const std::string& file) {
    std::size_t kept = 0;
    for (const char* folder : CacheFolders) {
        kept += std::filesystem::exists(cache + "/" + folder + "/" + ThumbnailName(FileUri(file)));
    }
    return kept;
}

// The old thumbnails of a file that bears its new content are gone, those of the temporary
// name (where a file manager may have moved them through the swap) too; those of a file
// left as it was, or not chosen, stay.
TEST(BatchWatch, TheThumbnailsOfEachRewrittenFileAreForgotten) {
    struct Case {
        const char* label;
        std::vector<FileFault> faults; // on "b"
        bool bRewritten;
    };
    const Case cases[] = {
        {"every file rewritten", {}, true},
        {"names that cannot be swapped", {{FileCall::Exchange, 1, EINVAL, "/b"}}, true},
        {"the original kept after a failed delete",
         {{FileCall::Delete, 1, EACCES, "/Temporaryb"}},
         false},
        {"b could not be read", {{FileCall::Read, 1, EIO, "/b"}}, false},
    };
    for (const Case& c : cases) {
        for (const unsigned workers : {1u, 3u}) {
            SCOPED_TRACE(std::string(c.label) + ", workers " + std::to_string(workers));
            const test::ScopedRunWorkers scoped(workers);
            ScratchFolder folder;
            ScratchFolder logs;
            const ScratchCacheHome cacheHome;
            const std::string cache = cacheHome.Thumbnails();
            const std::vector<std::string> names = {"a", "b", "c"};
            for (const char* name : {"a", "b", "c", "d"}) {
                WriteBytes(folder / name, test::Pattern(100, 1));
                CacheThumbnails(cache, folder / name);
            }
            CacheThumbnails(cache, folder / "Temporarya");
            {
                ScopedFileFaults faults;
                for (const FileFault& fault : c.faults) {
                    ArmFileFault(fault);
                }
                test::RunBatch(RunDirection::Encrypt, folder.Path(), names, Key,
                               logs / "EncrLog.log");
            }
            EXPECT_EQ(ThumbnailsKept(cache, folder / "a"), 0u);
            EXPECT_EQ(ThumbnailsKept(cache, folder / "Temporarya"), 0u);
            EXPECT_EQ(ThumbnailsKept(cache, folder / "b"), c.bRewritten ? 0u : 3u);
            EXPECT_EQ(ThumbnailsKept(cache, folder / "c"), 0u);
            EXPECT_EQ(ThumbnailsKept(cache, folder / "d"), 3u);
        }
    }
}

// A modification time long past, that no run's mark can give.
constexpr time_t LongAgo = 1'000'000'000;

void SetModified(const std::string& path, time_t seconds) {
    const struct timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                                      {.tv_sec = seconds, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

time_t Modified(const std::string& path) {
    struct stat status = {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mtim.tv_sec;
}

// Once the log is closed, after every group, the files are set back to a time long past,
// and "c" is replaced by another program's file: the run marks each file that bears its
// new content once more, and leaves the others, and the other program's file, as they are.
TEST(BatchWatch, EachRewrittenFileIsMarkedChangedAgainOnceTheRunIsOver) {
    struct Case {
        const char* label;
        std::vector<FileFault> faults; // on "b"
        bool bRewritten;
    };
    const Case cases[] = {
        {"every file rewritten", {}, true},
        {"names that cannot be swapped", {{FileCall::Exchange, 1, EINVAL, "/b"}}, true},
        {"b could not be read", {{FileCall::Read, 1, EIO, "/b"}}, false},
    };
    for (const Case& c : cases) {
        for (const unsigned workers : {1u, 3u}) {
            SCOPED_TRACE(std::string(c.label) + ", workers " + std::to_string(workers));
            const test::ScopedRunWorkers scoped(workers);
            ScratchFolder folder;
            ScratchFolder logs;
            const ScratchCacheHome cacheHome;
            const std::string cache = cacheHome.Thumbnails();
            CacheThumbnails(cache, folder / "d"); // the cache's folders made before the run
            for (const char* name : {"a", "Temporarya", "d"}) {
                test::WriteText(LeftoverPath(cache, folder / name), "picture");
            }
            const std::vector<std::string> names = {"a", "b", "c"};
            for (const char* name : {"a", "b", "c", "d"}) {
                WriteBytes(folder / name, test::Pattern(100, 1));
            }
            bool runOver = false;
            {
                ScopedFileFaults faults;
                for (const FileFault& fault : c.faults) {
                    ArmFileFault(fault);
                }
                SetFileCallObserver([&](FileCall call, const std::string& path) {
                    if (call != FileCall::Close || !path.ends_with("/EncrLog.log") || runOver) {
                        return;
                    }
                    runOver = true;
                    for (const char* name : {"a", "b", "d"}) {
                        SetModified(folder / name, LongAgo);
                    }
                    // A file manager moves a picture made of the original while it bore
                    // the temporary name onto the name, after the file's turn.
                    CacheThumbnails(cache, folder / "a");
                    WriteBytes(folder / "theirs", test::Pattern(7, 9));
                    SetModified(folder / "theirs", LongAgo);
                    EXPECT_EQ(std::rename((folder / "theirs").c_str(), (folder / "c").c_str()), 0);
                });
                test::RunBatch(RunDirection::Encrypt, folder.Path(), names, Key,
                               logs / "EncrLog.log");
            }
            ASSERT_TRUE(runOver);
            EXPECT_GT(Modified(folder / "a"), LongAgo);
            EXPECT_EQ(ThumbnailsKept(cache, folder / "a"), 0u) << "a picture moved onto a";
            EXPECT_EQ(ThumbnailsKept(cache, folder / "d"), std::size(CacheFolders));
            EXPECT_FALSE(std::filesystem::exists(LeftoverPath(cache, folder / "a")));
            EXPECT_FALSE(std::filesystem::exists(LeftoverPath(cache, folder / "Temporarya")));
            EXPECT_TRUE(std::filesystem::exists(LeftoverPath(cache, folder / "d")))
                << "a file not chosen keeps what the thumbnailer left of it";
            if (c.bRewritten) {
                EXPECT_GT(Modified(folder / "b"), LongAgo);
            } else {
                EXPECT_EQ(Modified(folder / "b"), LongAgo);
            }
            EXPECT_EQ(Modified(folder / "c"), LongAgo);
            EXPECT_EQ(test::ReadBytes(folder / "c"), test::Pattern(7, 9));
            EXPECT_EQ(Modified(folder / "d"), LongAgo);
        }
    }
}

} // namespace
} // namespace corvane
