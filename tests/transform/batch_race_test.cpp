// Another program acts on the chosen file, or on its folder, at every step of one file's
// rewrite: an editor's save, a write in place, an append, a change of mode, the file or
// the folder swapped for a symbolic link, a delete. Whatever it wrote is afterwards under
// the chosen name or the temporary name, nothing is written through a link, and no line
// says success for a file that does not hold the new content.
#include "transform/batch_run.h"

#include "files/file_fault_seam.h"
#include "tests/support/batch_runs.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::ScratchFolder;
using test::WriteBytes;

constexpr CipherKey Key = 0x2718281D;
const std::string Success = "Status: the file was succesfully encrypted!";
const Bytes Plain = test::Pattern(300, 9);
const Bytes Decoy = test::Pattern(120, 10);
const Bytes Mark = {'M', 'A', 'R', 'K', 'M', 'A', 'R', 'K'};
const Bytes Saved = {'s', 'a', 'v', 'e', 'd', ' ', 'b', 'y', ' ', 'a', 'n', ' ', 'e', 'd'};

enum class Act { EditorSave, WriteInPlace, Append, Chmod, FileToLink, FolderToLink, Delete };

const char* NameOf(Act act) {
    static const char* const names[] = {
        "an editor saves",    "a write in place",     "an append", "a chmod",
        "the file to a link", "the folder to a link", "a delete"};
    return names[static_cast<int>(act)];
}

// What the act makes of a content it meets; nothing for the acts that write no bytes.
std::optional<Bytes> Applied(Act act, const Bytes& content) {
    Bytes result = content;
    switch (act) {
    case Act::EditorSave:
        return Saved;
    case Act::WriteInPlace:
        std::copy(Mark.begin(), Mark.end(), result.begin());
        return result;
    case Act::Append:
        result.insert(result.end(), Mark.begin(), Mark.end());
        return result;
    default:
        return std::nullopt;
    }
}

struct Scene {
    ScratchFolder top;
    std::string chosen = top / "chosen"; // the folder as chosen
    std::string moved = top / "moved";   // where a folder swap puts it
    std::string decoy = top / "decoy";   // where the links lead
    bool folderSwapped = false;
    // The real folder the run works in, wherever it now is.
    std::string Folder() const { return folderSwapped ? moved : chosen; }
};

// Opens the name for writing as another program would. While the run holds its lease the
// open is refused at once (and the lease broken): that program would wait for the lease
// and then write, so the write is kept for after the run.
bool WriteThroughName(const std::string& path, const std::function<void(int)>& write) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        EXPECT_EQ(errno, EWOULDBLOCK) << path;
        return false;
    }
    write(descriptor);
    ::close(descriptor);
    return true;
}

void WriteMark(int descriptor) {
    ASSERT_EQ(::pwrite(descriptor, Mark.data(), Mark.size(), 0), 8);
}

void AppendMark(int descriptor) {
    ASSERT_GE(::lseek(descriptor, 0, SEEK_END), 0);
    ASSERT_EQ(::write(descriptor, Mark.data(), Mark.size()), 8);
}

// Does the act; false when it must wait for the run to end.
bool Perform(Act act, Scene& scene) {
    const std::string doc = scene.Folder() + "/doc";
    switch (act) {
    case Act::EditorSave:
        WriteBytes(scene.Folder() + "/doc.saving", Saved);
        EXPECT_EQ(::rename((scene.Folder() + "/doc.saving").c_str(), doc.c_str()), 0);
        return true;
    case Act::WriteInPlace:
        return WriteThroughName(doc, WriteMark);
    case Act::Append:
        return WriteThroughName(doc, AppendMark);
    case Act::Chmod:
        EXPECT_EQ(::chmod(doc.c_str(), 0604), 0);
        return true;
    case Act::FileToLink:
        EXPECT_EQ(::unlink(doc.c_str()), 0);
        EXPECT_EQ(::symlink((scene.decoy + "/doc").c_str(), doc.c_str()), 0);
        return true;
    case Act::FolderToLink:
        std::filesystem::rename(scene.chosen, scene.moved);
        std::filesystem::create_directory_symlink(scene.decoy, scene.chosen);
        scene.folderSwapped = true;
        return true;
    case Act::Delete:
        EXPECT_EQ(::unlink(doc.c_str()), 0);
        return true;
    }
    return true;
}

struct Result {
    std::optional<Bytes> selected;
    std::optional<Bytes> temporary;
    bool success;
};

// One run with `act` done just before the run's call number `step`.
Result RunWithActAt(Act act, int step, bool lease) {
    Scene scene;
    std::filesystem::create_directory(scene.chosen);
    std::filesystem::create_directory(scene.decoy);
    WriteBytes(scene.chosen + "/doc", Plain);
    EXPECT_EQ(::chmod((scene.chosen + "/doc").c_str(), 0644), 0);
    // Long unchanged, as most files are: a write during the run moves its time for sure.
    const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, (scene.chosen + "/doc").c_str(), old, 0), 0);
    WriteBytes(scene.decoy + "/doc", Decoy);

    int calls = 0;
    bool waiting = false;
    std::string log;
    {
        ScopedFileFaults faults;
        if (!lease) {
            ArmFileFault({FileCall::Lease, 1, EINVAL, "/doc"});
        }
        bool pinned = false;
        SetFileCallObserver([&](FileCall call, const std::string&) {
            // The rewrite's calls begin once the folder is held.
            pinned = pinned || call == FileCall::OpenFolder;
            if (pinned && call != FileCall::OpenFolder && ++calls == step) {
                waiting = !Perform(act, scene);
            }
        });
        log = test::RunBatch(RunDirection::Encrypt, scene.chosen, {"doc"}, Key,
                             scene.top / "EncrLog.log");
    }
    if (waiting) {
        EXPECT_TRUE(Perform(act, scene)) << "the lease is gone with the run";
    }

    EXPECT_EQ(ReadBytes(scene.decoy + "/doc"), Decoy) << "written through a link";
    EXPECT_EQ(test::Listing(scene.decoy), std::vector<std::string>{"doc"});
    const std::string folder = scene.Folder();
    Result result{ReadBytes(folder + "/doc"), ReadBytes(folder + "/Temporarydoc"),
                  log == test::ExpectedLine(scene.chosen + "/doc", Success)};
    // A version of the file with the act's change in it, encrypted or not.
    if (const auto changed = Applied(act, Plain)) {
        const std::vector<Bytes> versions = {*changed, test::Transformed(*changed, Key),
                                             *Applied(act, test::Transformed(Plain, Key))};
        const auto kept = [&](const std::optional<Bytes>& content) {
            return content &&
                   std::find(versions.begin(), versions.end(), *content) != versions.end();
        };
        EXPECT_TRUE(kept(result.selected) || kept(result.temporary)) << "the change was lost";
        if (result.success) {
            EXPECT_TRUE(kept(result.selected) && *result.selected != *changed)
                << "success, but the name holds no new content";
        }
    } else if (result.success) {
        EXPECT_EQ(result.selected, test::Transformed(Plain, Key))
            << "success, but the name holds no new content";
    }
    if (act == Act::Chmod) {
        struct stat status = {};
        const bool underName =
            ::lstat((folder + "/doc").c_str(), &status) == 0 && (status.st_mode & 07777) == 0604;
        const bool underTemporary = ::lstat((folder + "/Temporarydoc").c_str(), &status) == 0 &&
                                    (status.st_mode & 07777) == 0604;
        EXPECT_TRUE(underName || underTemporary) << "the new mode was lost";
        if (result.success) {
            EXPECT_TRUE(underName);
        }
    }
    if (act == Act::FileToLink) {
        std::error_code ignored;
        EXPECT_TRUE(std::filesystem::is_symlink(folder + "/doc", ignored) ||
                    std::filesystem::is_symlink(folder + "/Temporarydoc", ignored))
            << "the link was lost";
    }
    return result;
}

// The calls of one clean rewrite, up to the run's last look at the name before its log is
// closed; after that an act is simply later than the run (the look of the run's last mark,
// after the log, leaves a file another program put there alone).
int StepsOfOneRewrite(bool lease) {
    ScratchFolder folder;
    WriteBytes(folder / "doc", Plain);
    std::vector<std::pair<FileCall, std::string>> calls;
    {
        ScopedFileFaults faults;
        if (!lease) {
            ArmFileFault({FileCall::Lease, 1, EINVAL, "/doc"});
        }
        bool pinned = false;
        SetFileCallObserver([&](FileCall call, const std::string& path) {
            pinned = pinned || call == FileCall::OpenFolder;
            if (pinned && call != FileCall::OpenFolder) {
                calls.emplace_back(call, path);
            }
        });
        test::RunBatch(RunDirection::Encrypt, folder.Path(), {"doc"}, Key, folder / "EncrLog.log");
    }
    const auto logClosed =
        std::find(calls.begin(), calls.end(), std::pair(FileCall::Close, folder / "EncrLog.log"));
    for (auto i = static_cast<std::size_t>(logClosed - calls.begin()); i > 0; --i) {
        if (calls[i - 1] == std::pair(FileCall::Lookup, folder / "doc")) {
            return static_cast<int>(i);
        }
    }
    ADD_FAILURE() << "no last look at the name";
    return 0;
}

TEST(BatchRace, AnotherProgramActingAtAnyStepLosesNothing) {
    for (const bool lease : {true, false}) {
        const int steps = StepsOfOneRewrite(lease);
        ASSERT_GE(steps, 18);
        int successes = 0;
        for (const Act act : {Act::EditorSave, Act::WriteInPlace, Act::Append, Act::Chmod,
                              Act::FileToLink, Act::FolderToLink, Act::Delete}) {
            for (int step = 1; step <= steps; ++step) {
                SCOPED_TRACE(std::string(NameOf(act)) + " before call " + std::to_string(step) +
                             (lease ? ", leased" : ", no lease"));
                successes += RunWithActAt(act, step, lease).success ? 1 : 0;
            }
        }
        // Acts before the read, a chmod or a write after the swap, and a folder swap at any
        // time leave a rewritten file: the run is not simply refusing everything.
        EXPECT_GT(successes, steps);
    }
}

} // namespace
} // namespace corvane
