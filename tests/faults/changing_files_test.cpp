// Files that change under the run: one that vanishes, shrinks or grows, or is replaced by
// a symbolic link or a FIFO, between the choice and the run or inside the read itself.
// The run never follows the link, never blocks on the FIFO, and never leaves a partial
// file under the chosen name; the file after it is rewritten as usual.
#include "files/file_fault_seam.h"
#include "tests/faults/fault_sandbox.h"
#include "tests/support/batch_runs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {
namespace {

constexpr CipherKey Key = 0x5EED1234;
const std::string Encrypted = "Status: the file was succesfully encrypted!";
const std::string Unreadable = "Status: Error! Couldn't read the file.";

enum class Change { Vanish, Shrink, Grow, Symlink, Fifo };
// When the change happens: before the run starts, once the run has looked the file up
// (before it opens it), or once it has it open (before it reads).
enum class When { BeforeRun, AtOpen, AtRead };
// What the chosen name holds afterwards.
enum class After { Nothing, TheChange, ItsContentTransformed };

struct ChangeCase {
    Change change;
    When when;
    std::string status;
    After after;
    bool transformedCopy; // the original's transformed content lies under the temporary name
};

const Bytes Original = Pattern(2000, 1);
const Bytes Shrunk(Original.begin(), Original.begin() + 700);
const Bytes Grown = [] {
    Bytes bytes = Original;
    const Bytes more = Pattern(300, 2);
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}();
const Bytes Target = Pattern(500, 3);
const Bytes Next = Pattern(64, 4);

// The change, made with the system's own calls so that the seam does not see it.
void Make(Change change, const std::string& path, const std::string& target) {
    switch (change) {
    case Change::Vanish:
        ASSERT_EQ(::unlink(path.c_str()), 0);
        break;
    case Change::Shrink:
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(Shrunk.size())), 0);
        break;
    case Change::Grow: {
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        const std::size_t more = Grown.size() - Original.size();
        ASSERT_EQ(::write(descriptor, Grown.data() + Original.size(), more),
                  static_cast<ssize_t>(more));
        ::close(descriptor);
        break;
    }
    case Change::Symlink:
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        break;
    case Change::Fifo:
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        break;
    }
}

void ExpectTheChange(Change change, const std::string& path, const std::string& target) {
    struct stat status = {};
    switch (change) {
    case Change::Vanish:
        EXPECT_NE(::lstat(path.c_str(), &status), 0);
        break;
    case Change::Shrink:
        EXPECT_EQ(ReadBytes(path), Shrunk);
        break;
    case Change::Grow:
        EXPECT_EQ(ReadBytes(path), Grown);
        break;
    case Change::Symlink: {
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        char link[4096] = {};
        EXPECT_EQ(::readlink(path.c_str(), link, sizeof link - 1),
                  static_cast<ssize_t>(target.size()));
        EXPECT_EQ(link, target);
        break;
    }
    case Change::Fifo:
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
        break;
    }
}

const char* NameOf(Change change) {
    static const char* const names[] = {"vanishes", "shrinks", "grows", "becomes a symlink",
                                        "becomes a FIFO"};
    return names[static_cast<int>(change)];
}

const char* NameOf(When when) {
    static const char* const names[] = {"before the run", "after the lookup", "after the open"};
    return names[static_cast<int>(when)];
}

TEST(ChangingFiles, ChangesBeforeAndDuringTheReadLoseNothing) {
    const std::string deleteFailure =
        "Status: Error! Couldn't delete the original file: chosen. Probably access was "
        "denied. Encrypted file has the name Temporarychosen";
    const std::vector<ChangeCase> cases = {
        // Before the run the file is simply what the run meets.
        {Change::Vanish, When::BeforeRun, Unreadable, After::Nothing, false},
        {Change::Shrink, When::BeforeRun, Encrypted, After::ItsContentTransformed, false},
        {Change::Grow, When::BeforeRun, Encrypted, After::ItsContentTransformed, false},
        {Change::Symlink, When::BeforeRun, Unreadable, After::TheChange, false},
        {Change::Fifo, When::BeforeRun, Unreadable, After::TheChange, false},
        // Between the lookup and the open the file is no longer the one looked up.
        {Change::Vanish, When::AtOpen, Unreadable, After::Nothing, false},
        {Change::Shrink, When::AtOpen, Unreadable, After::TheChange, false},
        {Change::Grow, When::AtOpen, Unreadable, After::TheChange, false},
        {Change::Symlink, When::AtOpen, Unreadable, After::TheChange, false},
        {Change::Fifo, When::AtOpen, Unreadable, After::TheChange, false},
        // While it is open, a change of size means it was not read whole; a file unlinked
        // meanwhile was read whole, and its content survives under the temporary name.
        {Change::Shrink, When::AtRead, Unreadable, After::TheChange, false},
        {Change::Grow, When::AtRead, Unreadable, After::TheChange, false},
        {Change::Vanish, When::AtRead, deleteFailure, After::Nothing, true},
    };
    SandboxOptions options;
    options.secondsAllowed = 20;
    const auto refused = RunInSandbox(options, [&](const Sandbox& box) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const ChangeCase& c = cases[i];
            SCOPED_TRACE(std::string("the chosen file ") + NameOf(c.change) + " " + NameOf(c.when));
            const std::string folder = box.files + "/case" + std::to_string(i);
            const std::string chosen = folder + "/chosen";
            const std::string target = box.logs + "/target" + std::to_string(i);
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            WriteBytes(chosen, Original);
            WriteBytes(folder + "/next", Next);
            WriteBytes(target, Target);

            std::string log;
            std::atomic<bool> made = false; // the next file's calls come from another thread
            {
                ScopedFileFaults faults;
                if (c.when == When::BeforeRun) {
                    Make(c.change, chosen, target);
                } else {
                    const FileCall trigger =
                        c.when == When::AtOpen ? FileCall::Open : FileCall::Read;
                    SetFileCallObserver([&, trigger](FileCall call, const std::string& path) {
                        if (call == trigger && path == chosen && !made.exchange(true)) {
                            Make(c.change, chosen, target);
                        }
                    });
                }
                log = RunBatch(RunDirection::Encrypt, folder, {"chosen", "next"}, Key,
                               box.logs + "/log" + std::to_string(i));
            }

            EXPECT_EQ(log,
                      ExpectedLine(chosen, c.status) + ExpectedLine(folder + "/next", Encrypted));
            switch (c.after) {
            case After::Nothing:
                ExpectTheChange(Change::Vanish, chosen, target);
                break;
            case After::TheChange:
                ExpectTheChange(c.change, chosen, target);
                break;
            case After::ItsContentTransformed:
                EXPECT_EQ(ReadBytes(chosen),
                          Transformed(c.change == Change::Shrink ? Shrunk : Grown, Key));
                break;
            }
            struct stat status = {};
            if (c.transformedCopy) {
                EXPECT_EQ(ReadBytes(folder + "/Temporarychosen"), Transformed(Original, Key));
            } else {
                EXPECT_NE(::lstat((folder + "/Temporarychosen").c_str(), &status), 0);
            }
            EXPECT_EQ(ReadBytes(target), Target) << "the link was never followed";
            EXPECT_EQ(ReadBytes(folder + "/next"), Transformed(Next, Key));
        }
    });
    if (refused) {
        GTEST_SKIP() << *refused;
    }
}

} // namespace
} // namespace corvane::test
