// Every file system where users keep files, made for real in a sandbox: an encryption
// and a decryption run over the same files, checked line by line and byte by byte, with
// nothing left beside the files and their owners and modes as the file system keeps them.
#include "files/file_fault_seam.h"
#include "files/file_services.h"
#include "files/file_system_facts.h"
#include "tests/faults/fault_sandbox.h"
#include "tests/filesystems/mounts.h"
#include "tests/support/batch_runs.h"
#include "tests/support/scoped_run_workers.h"
#include "transform/block_file.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <mutex>
#include <string_view>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvane::test {
namespace {

constexpr CipherKey Key = 0x9C3E05A7;
constexpr std::size_t ImageBytes = 64 << 20;

struct Row {
    const char* name;
    // Makes the file system, mounted at the point; `scratch` holds images and logs.
    std::function<MountedFileSystem(const std::string& scratch, const std::string& point)> mount;
    bool keepsOwnersAndModes; // else every file shows the mount's owner and mode
    bool takesNonAsciiNames;
    const char* type; // as the kernel names the mount: the row runs on what it says
    // A served file system that shows no ACLs: a rewritten file's group bits are not raised
    // from the private mode it is made with, as they may stand for a hidden ACL's mask.
    bool hidesAcls = false;
    // Its sync covers every file and name written, in order: one flush makes a group durable.
    bool oneFlush = false;
    // A second sync, begun once a first has returned, covers what the first wrote, in no
    // order: two make a group's files durable, and the swaps are flushed as elsewhere.
    bool secondFlush = false;
    // Its daemon reads the folder entry by entry on every call: a run takes one file at a
    // time, each its own group with its own flushes.
    bool fileByFile = false;
};

MountedFileSystem KernelImage(const std::string& scratch, const std::string& point,
                              const std::string& type, const std::string& tool,
                              const std::string& package, std::vector<std::string> options,
                              std::size_t bytes = ImageBytes) {
    const std::string image = scratch + "/image";
    MakeImage(image, bytes);
    options.insert(options.begin(), FindProgram(tool, package));
    options.push_back(image);
    RunProgram(options);
    return MountLoopImage(image, type, point);
}

MountedFileSystem FuseServed(const std::string& point, const std::string& log,
                             std::vector<std::string> arguments) {
    RequireFuse();
    MountedFileSystem mounted(point);
    mounted.Serve(StartDaemon(arguments, log), true);
    return mounted;
}

const Row Rows[] = {
    {"ext4",
     [](const std::string& scratch, const std::string& point) {
         return KernelImage(scratch, point, "ext4", "mkfs.ext4", "e2fsprogs", {"-q", "-F"});
     },
     true, true, "ext4", false, true},
    {"ext4_without_journal",
     [](const std::string& scratch, const std::string& point) {
         return KernelImage(scratch, point, "ext4", "mkfs.ext4", "e2fsprogs",
                            {"-q", "-F", "-O", "^has_journal"});
     },
     true, true, "ext4", false, false, true},
    // Smaller images are refused by the tools.
    {"xfs",
     [](const std::string& scratch, const std::string& point) {
         return KernelImage(scratch, point, "xfs", "mkfs.xfs", "xfsprogs", {"-q", "-f"}, 320 << 20);
     },
     true, true, "xfs", false, true},
    {"btrfs",
     [](const std::string& scratch, const std::string& point) {
         return KernelImage(scratch, point, "btrfs", "mkfs.btrfs", "btrfs-progs", {"-q", "-f"},
                            128 << 20);
     },
     true, true, "btrfs", false, true},
    {"tmpfs",
     [](const std::string&, const std::string& point) {
         MountedFileSystem mounted(point);
         if (::mount("corvane-matrix", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                     "size=64m,mode=0755") != 0) {
             SkipSandbox("the kernel refuses a tmpfs mount");
         }
         mounted.Mounted();
         return mounted;
     },
     true, true, "tmpfs"},
    {"ntfs",
     [](const std::string& scratch, const std::string& point) {
         const std::string ntfs3g = FindProgram("ntfs-3g", "ntfs-3g");
         const std::string image = scratch + "/image";
         MakeImage(image, ImageBytes);
         RunProgram({FindProgram("mkntfs", "ntfs-3g"), "-q", "-F", "-f", image});
         return FuseServed(point, scratch + "/ntfs-3g.log",
                           {ntfs3g, "-o", "no_detach", image, point});
     },
     false, true, "fuse"},
    {"exfat",
     [](const std::string& scratch, const std::string& point) {
         const std::string daemon = FindProgram("mount.exfat-fuse", "exfat-fuse");
         const std::string image = scratch + "/image";
         MakeImage(image, ImageBytes);
         RunProgram({FindProgram("mkfs.exfat", "exfatprogs"), image});
         RequireFuse();
         const LoopDevice loop = AttachLoop(image);
         // -d keeps it in the foreground (and logs every request to its file).
         MountedFileSystem mounted =
             FuseServed(point, scratch + "/exfat.log", {daemon, "-d", loop.path, point});
         ::close(loop.descriptor);
         return mounted;
     },
     false, true, "fuseblk"},
    // This driver takes no names beyond ASCII.
    {"fat",
     [](const std::string& scratch, const std::string& point) {
         const std::string daemon = FindProgram("fusefat", "fusefat");
         const std::string image = scratch + "/image";
         MakeImage(image, ImageBytes);
         RunProgram({FindProgram("mkfs.fat", "dosfstools"), image});
         return FuseServed(point, scratch + "/fusefat.log",
                           {daemon, "-f", "-o", "rw+", image, point});
     },
     false, false, "fuse.fusefat", false, false, false, true},
    {"sshfs",
     [](const std::string& scratch, const std::string& point) {
         const std::string remote = scratch + "/remote";
         ::mkdir(remote.c_str(), 0755);
         return MountSshfs(remote, point, scratch);
     },
     true, true, "fuse.sshfs", true},
};

struct Chosen {
    std::string name;
    Bytes plain;
    bool accepted; // no larger than the limit
    // Given before the run where the file system keeps them.
    uid_t owner;
    gid_t group;
    mode_t mode;
};

struct Kept {
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool operator==(const Kept&) const = default;
};

Kept KeptOf(const std::string& path) {
    struct stat status = {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

Bytes WithFill(Bytes plain) {
    plain.resize((plain.size() + 7) / 8 * 8, 0);
    return plain;
}

std::vector<Chosen> ChosenFiles(const Row& row) {
    const std::string special =
        row.takesNonAsciiNames ? "Grüße aus Köln, Ærø.txt" : "Notes from the trip.txt";
    return {
        {"empty", {}, true, 0, 0, 0644},
        {"thirteen.txt", Pattern(13, 1), true, 1234, 100, 0640},
        {"limit.bin", Pattern(MaxFileSize, 2), true, 0, 0, 0600},
        {"over the limit.bin", Pattern(MaxFileSize + 1, 3), false, 0, 0, 0444},
        {special, Pattern(4099, 4), true, 4321, 4321, 0604},
    };
}

std::vector<std::string> Names(const std::vector<Chosen>& files) {
    std::vector<std::string> names;
    for (const auto& file : files) {
        names.push_back(file.name);
    }
    return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// One run: its log line by line, the files byte by byte, nothing beside them, and the
// owners and modes they had.
void ExpectRun(RunDirection direction, const std::string& folder, const std::vector<Chosen>& files,
               const std::vector<Kept>& kept, const std::string& log,
               const std::function<Bytes(const Chosen&)>& content) {
    const char* done = direction == RunDirection::Encrypt
                           ? "Status: the file was succesfully encrypted!"
                           : "Status: the file was succesfully decrypted!";
    std::string expected;
    for (const auto& file : files) {
        expected += ExpectedLine(folder + "/" + file.name,
                                 file.accepted ? done : "Status: Error! Couldn't read the file.");
    }
    EXPECT_EQ(RunBatch(direction, folder, Names(files), Key, log), expected);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        const std::string path = folder + "/" + files[i].name;
        EXPECT_EQ(ReadBytes(path), files[i].accepted ? content(files[i]) : files[i].plain);
        EXPECT_EQ(KeptOf(path), kept[i]);
    }
    EXPECT_EQ(Listing(folder), Sorted(Names(files))) << "nothing is left beside the files";
}

class FileSystemMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(FileSystemMatrix, EncryptThenDecrypt) {
    const Row& row = GetParam();
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making file systems takes root";
    }
    SandboxOptions options;
    options.filesBytes = 1 << 20;
    options.logsBytes = std::size_t{1} << 30; // images are sparse: only what is written counts
    options.secondsAllowed = 600;
    const auto refused = RunInSandbox(options, [&](const Sandbox& box) {
        const std::string point = box.files + "/mount";
        ASSERT_EQ(::mkdir(point.c_str(), 0755), 0);
        MountedFileSystem mounted = row.mount(box.logs, point);
        ASSERT_EQ(MountType(point), row.type);

        const std::string folder = point + "/Chosen files";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::vector<Chosen> files = ChosenFiles(row);
        std::vector<Kept> kept;
        for (const auto& file : files) {
            const std::string path = folder + "/" + file.name;
            WriteBytes(path, file.plain);
            if (row.keepsOwnersAndModes) {
                ASSERT_EQ(::chown(path.c_str(), file.owner, file.group), 0) << path;
                ASSERT_EQ(::chmod(path.c_str(), file.mode), 0) << path;
                ASSERT_EQ(KeptOf(path), (Kept{file.owner, file.group, file.mode}));
            }
            kept.push_back(KeptOf(path));
            if (row.hidesAcls && file.accepted) {
                kept.back().mode &= ~mode_t{070};
            }
        }

        ExpectRun(RunDirection::Encrypt, folder, files, kept, box.logs + "/EncrLog.log",
                  [](const Chosen& file) { return Transformed(file.plain, Key); });
        ExpectRun(RunDirection::Decrypt, folder, files, kept, box.logs + "/DecrLog.log",
                  [](const Chosen& file) { return WithFill(file.plain); });

        // Whatever the file system offers for it, a rename never replaces a file.
        const std::string from = folder + "/Temporaryrenamed";
        const std::string to = folder + "/renamed";
        WriteBytes(from, Pattern(20, 5));
        WriteBytes(to, Pattern(30, 6));
        const FileResult renamed = RenameFile(from.c_str(), to.c_str());
        EXPECT_FALSE(renamed);
        EXPECT_EQ(renamed.error, EEXIST);
        EXPECT_EQ(ReadBytes(from), Pattern(20, 5));
        EXPECT_EQ(ReadBytes(to), Pattern(30, 6));

        // A swap of names swaps both or, refused, changes nothing: a FUSE daemon may take
        // it for a plain rename that loses the second file. The kernel's file systems swap.
        const std::string first = folder + "/first";
        const std::string second = folder + "/second";
        WriteBytes(first, Pattern(40, 7));
        WriteBytes(second, Pattern(50, 8));
        const FileResult exchanged = ExchangeFiles(first.c_str(), second.c_str());
        const bool swapped = static_cast<bool>(exchanged);
        const int error = exchanged.error;
        if (!std::string_view(row.type).starts_with("fuse")) {
            EXPECT_TRUE(swapped) << std::strerror(error);
        } else if (!swapped) {
            EXPECT_TRUE(error == EINVAL || error == ENOTSUP || error == ENOSYS)
                << std::strerror(error);
        }
        EXPECT_EQ(ReadBytes(first), swapped ? Pattern(50, 8) : Pattern(40, 7));
        EXPECT_EQ(ReadBytes(second), swapped ? Pattern(40, 7) : Pattern(50, 8));
    });
    if (refused) {
        GTEST_SKIP() << row.name << ": " << *refused;
    }
}

// Runs `body` in a sandbox, in a new folder `subfolder` on a fresh mount of the row's
// file system; skips with the reason where the machine refuses one.
void InRowFolder(const Row& row, const char* subfolder,
                 const std::function<void(const Sandbox& box, const std::string& folder)>& body) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making file systems takes root";
    }
    SandboxOptions options;
    options.logsBytes = std::size_t{1} << 30;
    options.secondsAllowed = 300;
    const auto refused = RunInSandbox(options, [&](const Sandbox& box) {
        const std::string point = box.files + "/mount";
        ASSERT_EQ(::mkdir(point.c_str(), 0755), 0);
        MountedFileSystem mounted = row.mount(box.logs, point);
        const std::string folder = point + "/" + subfolder;
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        body(box, folder);
    });
    if (refused) {
        GTEST_SKIP() << row.name << ": " << *refused;
    }
}

// On a file system that ignores case, `plan.txt` and `PLAN.TXT` typed into the chooser
// are one file: rewritten once, both lines saying so, whatever the number of workers.
TEST_P(FileSystemMatrix, TwoSpellingsOfOneNameAreOneFile) {
    const Row& row = GetParam();
    InRowFolder(row, "case", [&](const Sandbox& box, const std::string& folder) {
        const Bytes plain = Pattern(15, 7);
        WriteBytes(folder + "/plan.txt", plain);
        struct stat status = {};
        if (::lstat((folder + "/PLAN.TXT").c_str(), &status) != 0) {
            // Case kept apart: two files of their own, each rewritten.
            WriteBytes(folder + "/PLAN.TXT", plain);
        }
        const ScopedRunWorkers workers(4);
        const std::string done = "Status: the file was succesfully encrypted!";
        EXPECT_EQ(RunBatch(RunDirection::Encrypt, folder, {"plan.txt", "PLAN.TXT"}, Key,
                           box.logs + "/EncrLog.log"),
                  ExpectedLine(folder + "/plan.txt", done) +
                      ExpectedLine(folder + "/PLAN.TXT", done));
        const std::vector<std::string> listed = Listing(folder);
        EXPECT_EQ(ReadBytes(folder + "/plan.txt"), Transformed(plain, Key));
        // Read through the other spelling, a FUSE mount may show the size it had before.
        if (listed.size() == 2) {
            EXPECT_EQ(ReadBytes(folder + "/PLAN.TXT"), Transformed(plain, Key));
        }
        EXPECT_TRUE(listed == std::vector<std::string>{"plan.txt"} ||
                    listed == (std::vector<std::string>{"PLAN.TXT", "plan.txt"}))
            << listed.size() << " names";
        const std::string name = row.name;
        if (name == "exfat" || name == "fat") {
            EXPECT_EQ(listed.size(), 1u) << "these ignore case";
        }
    });
}

// A group of files is made durable with one flush of the file system where its sync
// covers everything written, in order, with two where only a second covers what the first
// wrote, and with each file's own flush elsewhere; where the order is not trusted
// one flush of the file system follows the swaps (or the moves into the names) too, since
// a folder's flush may send none to the device. The deletes are flushed after the last of
// them, before the log is: a crash then leaves no original under a temporary name beside
// a run that ended. Where every call reads the folder entry by entry (FAT through
// fusefat), each file is a group of its own, and that is told from the mount.
TEST_P(FileSystemMatrix, AGroupIsMadeDurableWithTheFlushesTheFileSystemNeeds) {
    const Row& row = GetParam();
    InRowFolder(row, "group", [&](const Sandbox& box, const std::string& folder) {
        const std::vector<std::string> names = {"one", "two", "three"};
        for (std::size_t i = 0; i < names.size(); ++i) {
            WriteBytes(folder + "/" + names[i], Pattern(100 * i + 9, static_cast<unsigned>(i)));
        }
        const ScopedRunWorkers oneWorker(1);
        std::atomic<int> fileSystemFlushes = 0;
        std::atomic<int> fileFlushes = 0;
        std::vector<std::string> lastSteps; // deletes, folder flushes, the log's flush
        std::string log;
        {
            ScopedFileFaults seam;
            SetFileCallObserver([&](FileCall call, const std::string& path) {
                if (call == FileCall::FlushFileSystem) {
                    ++fileSystemFlushes;
                } else if (call == FileCall::FlushFile &&
                           path.find("/Temporary") != std::string::npos) {
                    ++fileFlushes;
                } else if (call == FileCall::Delete) {
                    lastSteps.emplace_back("delete");
                } else if (call == FileCall::FlushDirectory) {
                    lastSteps.emplace_back("folder flush");
                } else if (call == FileCall::FlushFile && path.ends_with(".log")) {
                    lastSteps.emplace_back("log flush");
                }
            });
            log = RunBatch(RunDirection::Encrypt, folder, names, Key, box.logs + "/EncrLog.log");
        }
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(CallsReadFolderEntryByEntry(fd), row.fileByFile);
        ::close(fd);
        // The group's flushes, and where the order is not trusted one after the swaps.
        EXPECT_EQ(fileSystemFlushes, row.fileByFile ? 3 : row.secondFlush ? 3 : 1);
        EXPECT_EQ(fileFlushes, row.oneFlush || row.secondFlush ? 0 : 3);
        const auto lastDelete = std::find(lastSteps.rbegin(), lastSteps.rend(), "delete");
        ASSERT_NE(lastDelete, lastSteps.rend());
        EXPECT_EQ(std::vector<std::string>(lastSteps.rbegin(), lastDelete),
                  (std::vector<std::string>{"log flush", "folder flush"}))
            << "after the last delete, one flush of the folder, then the log's";
        std::string expected;
        for (std::size_t i = 0; i < names.size(); ++i) {
            expected += ExpectedLine(folder + "/" + names[i],
                                     "Status: the file was succesfully encrypted!");
            EXPECT_EQ(ReadBytes(folder + "/" + names[i]),
                      Transformed(Pattern(100 * i + 9, static_cast<unsigned>(i)), Key));
        }
        EXPECT_EQ(log, expected);
        EXPECT_EQ(Listing(folder), (std::vector<std::string>{"one", "three", "two"}));
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, FileSystemMatrix, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<Row>& row) {
                             return std::string(row.param.name);
                         });

// A group flush that waits long, as beside another program writing much, or one that
// failed, is not taken again in the run: each later group flushes its files alone. A
// failed one is answered by each file's own flush, for the group that asked too.
TEST(JournaledFileSystem, AfterASlowOrFailedGroupFlushEachFileIsFlushedAlone) {
    const Row& ext4 = *std::find_if(std::begin(Rows), std::end(Rows),
                                    [](const Row& row) { return std::string(row.name) == "ext4"; });
    InRowFolder(ext4, "slow", [&](const Sandbox& box, const std::string& folder) {
        const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
        for (std::size_t i = 0; i < names.size(); ++i) {
            WriteBytes(folder + "/" + names[i], Pattern(32 + 8 * i, static_cast<unsigned>(i)));
        }
        const ScopedRunWorkers oneWorker(1);
        const ScopedRunGroupFiles pairs(2);
        for (const bool fails : {false, true}) {
            SCOPED_TRACE(fails ? "the first group flush fails" : "the first one is slow");
            // A pair's own flushes are in flight together, on threads of their own: they are
            // noted under a lock, and compared as a set between the file system's flushes.
            std::mutex noted;
            std::vector<std::string> flushes;
            std::string log;
            {
                ScopedFileFaults seam;
                if (fails) {
                    ArmFileFault({FileCall::FlushFileSystem, 1, EIO, ""});
                }
                SetFileCallObserver([&](FileCall call, const std::string& path) {
                    if (call == FileCall::FlushFileSystem) {
                        {
                            const std::lock_guard lock(noted);
                            flushes.push_back("group");
                        }
                        if (!fails) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(600));
                        }
                    } else if (call == FileCall::FlushFile &&
                               path.find("/Temporary") != std::string::npos) {
                        const std::lock_guard lock(noted);
                        flushes.push_back(path.substr(path.rfind('/') + 1));
                    }
                });
                log = RunBatch(fails ? RunDirection::Decrypt : RunDirection::Encrypt, folder, names,
                               Key, box.logs + "/log");
            }
            // After a failed one, no order is trusted either: each pair's swaps are put on
            // the device by a flush of the file system before their originals go.
            std::vector<std::string> expectedFlushes = {"group"};
            for (std::size_t i = fails ? 0 : 2; i < names.size(); ++i) {
                expectedFlushes.push_back("Temporary" + names[i]);
                if (fails && i % 2 == 1) {
                    expectedFlushes.emplace_back("group");
                }
            }
            for (auto from = flushes.begin(); from != flushes.end();) {
                from =
                    std::find_if(from, flushes.end(), [](const auto& f) { return f != "group"; });
                const auto to = std::find(from, flushes.end(), "group");
                std::sort(from, to);
                from = to;
            }
            EXPECT_EQ(flushes, expectedFlushes);
            // Encrypted, then decrypted back (sizes of whole blocks come back as they were).
            std::string expected;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const Bytes plain = Pattern(32 + 8 * i, static_cast<unsigned>(i));
                expected += ExpectedLine(folder + "/" + names[i],
                                         fails ? "Status: the file was succesfully decrypted!"
                                               : "Status: the file was succesfully encrypted!");
                EXPECT_EQ(ReadBytes(folder + "/" + names[i]),
                          fails ? plain : Transformed(plain, Key));
            }
            EXPECT_EQ(log, expected);
        }
    });
}

// sshfs shows no ACLs, while the server gives a new file its folder's default ACL: the
// rewritten file must not open to the user that ACL names, where the original did not.
TEST(ServedFileSystem, AHiddenDefaultAclNeverOpensTheRewrittenFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "an SSH server takes root";
    }
    SandboxOptions options;
    options.logsBytes = 64 << 20;
    options.secondsAllowed = 300;
    const auto refused = RunInSandbox(options, [&](const Sandbox& box) {
        const std::string remote = box.logs + "/remote";
        ASSERT_EQ(::mkdir(remote.c_str(), 0755), 0);
        const std::string served = remote + "/shared";
        ASSERT_EQ(::mkdir(served.c_str(), 0755), 0);
        const std::string original = served + "/private";
        const Bytes plain = Pattern(400, 9);
        WriteBytes(original, plain);
        ASSERT_EQ(::chmod(original.c_str(), 0640), 0);
        SetAcl(served, ACL_TYPE_DEFAULT, "u::rwx,u:2000:rwx,g::r-x,m::rwx,o::---");
        ASSERT_FALSE(CanRead(original, 2000, 2000));

        const std::string point = box.files + "/mount";
        ASSERT_EQ(::mkdir(point.c_str(), 0755), 0);
        MountedFileSystem mounted = MountSshfs(remote, point, box.logs);
        const std::string folder = point + "/shared";
        EXPECT_EQ(RunBatch(RunDirection::Encrypt, folder, {"private"}, Key, box.logs + "/log"),
                  ExpectedLine(folder + "/private", "Status: the file was succesfully encrypted!"));
        EXPECT_EQ(ReadBytes(original), Transformed(plain, Key));
        EXPECT_FALSE(CanRead(original, 2000, 2000)) << "the hidden ACL opened the file";
        struct stat status = {};
        ASSERT_EQ(::lstat(original.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u) << "the group bits stay down";
    });
    if (refused) {
        GTEST_SKIP() << *refused;
    }
}

} // namespace
} // namespace corvane::test
