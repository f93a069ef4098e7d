#include "transform/batch_run.h"

#include "files/file_fault_seam.h"
#include "tests/support/batch_runs.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

using test::Bytes;
using test::ExpectedLine;
using test::ReadBytes;
using test::RunBatch;
using test::ScratchFolder;
using test::WriteBytes;

constexpr CipherKey Key = 0x5EC0DE17;

enum class Left { Nothing, Empty, Original, Transformed };

std::optional<Bytes> Expected(Left left, const Bytes& original) {
    switch (left) {
    case Left::Nothing:
        return std::nullopt;
    case Left::Empty:
        return Bytes{};
    case Left::Original:
        return original;
    case Left::Transformed:
        return test::Transformed(original, Key);
    }
    return std::nullopt;
}

struct LifecycleCase {
    const char* label;
    std::vector<FileFault> faults;
    Left selected;
    Left temporary;
    const char* encryptStatus;
    const char* decryptStatus;
};

const char* const WriteFailureEncrypt =
    "Status: Error! Couldn't write the encrypted file: Tempdoc.bin";
const char* const WriteFailureDecrypt =
    "Status: Error! Couldn't write the decrypted file: Tempdoc.bin";
const char* const DeleteFailureEncrypt =
    "Status: Error! Couldn't delete the original file: doc.bin. Probably access was denied. "
    "Encrypted file has the name Temporarydoc.bin";
const char* const DeleteFailureDecrypt =
    "Status: Error! Couldn't delete the original file: doc.bin. Probably access was denied. "
    "Decrypted file has the name Temporarydoc.bin";
const char* const ReadFailure = "Status: Error! Couldn't read the file.";

// What lies under both names after each outcome, and the exact log line, both ways.
TEST(BatchRun, EachOutcomeLeavesItsFilesAndItsLine) {
    const FileFault noExchange{FileCall::Exchange, 1, EINVAL, "/doc.bin"};
    const std::vector<LifecycleCase> cases = {
        {"success",
         {},
         Left::Transformed,
         Left::Nothing,
         "Status: the file was succesfully encrypted!",
         "Status: the file was succesfully decrypted!"},
        {"read failure",
         {{FileCall::Read, 1, EIO, "/doc.bin"}},
         Left::Original,
         Left::Nothing,
         ReadFailure,
         ReadFailure},
        // A temporary file that could not be finished is removed again.
        {"write failure",
         {{FileCall::Write, 1, ENOSPC, "/Temporarydoc.bin"}},
         Left::Original,
         Left::Nothing,
         WriteFailureEncrypt,
         WriteFailureDecrypt},
        {"write failure at the owner and mode",
         {{FileCall::CopyOwnerAndMode, 1, EPERM, "/Temporarydoc.bin"}},
         Left::Original,
         Left::Nothing,
         WriteFailureEncrypt,
         WriteFailureDecrypt},
        {"write failure at the flush",
         {{FileCall::FlushFile, 1, EIO, "/Temporarydoc.bin"}},
         Left::Original,
         Left::Nothing,
         WriteFailureEncrypt,
         WriteFailureDecrypt},
        {"write failure at the folder's flush",
         {{FileCall::FlushDirectory, 1, EIO, ""}},
         Left::Original,
         Left::Nothing,
         WriteFailureEncrypt,
         WriteFailureDecrypt},
        // Another process has the file open: refused before anything is written.
        {"file in use",
         {{FileCall::Lease, 1, EAGAIN, "/doc.bin"}},
         Left::Original,
         Left::Nothing,
         ReadFailure,
         ReadFailure},
        {"no lease to be had",
         {{FileCall::Lease, 1, EINVAL, "/doc.bin"}},
         Left::Transformed,
         Left::Nothing,
         "Status: the file was succesfully encrypted!",
         "Status: the file was succesfully decrypted!"},
        // Someone opened it during the rewrite, before or after the swap.
        {"opened before the swap",
         {{FileCall::LeaseCheck, 1, EIO, "/doc.bin"}},
         Left::Original,
         Left::Nothing,
         ReadFailure,
         ReadFailure},
        {"opened after the swap",
         {{FileCall::LeaseCheck, 2, EIO, "/doc.bin"}},
         Left::Original,
         Left::Nothing,
         ReadFailure,
         ReadFailure},
        {"swap refused",
         {{FileCall::Exchange, 1, EACCES, "/doc.bin"}},
         Left::Original,
         Left::Transformed,
         DeleteFailureEncrypt,
         DeleteFailureDecrypt},
        // The names go back where the removal of what was read fails.
        {"removal after the swap refused",
         {{FileCall::Delete, 1, EACCES, "/Temporarydoc.bin"}},
         Left::Original,
         Left::Transformed,
         DeleteFailureEncrypt,
         DeleteFailureDecrypt},
        // Where the file system cannot swap names: delete, then rename.
        {"no swap: success",
         {noExchange},
         Left::Transformed,
         Left::Nothing,
         "Status: the file was succesfully encrypted!",
         "Status: the file was succesfully decrypted!"},
        {"no swap: delete failure",
         {noExchange, {FileCall::Delete, 1, EACCES, "/doc.bin"}},
         Left::Original,
         Left::Transformed,
         DeleteFailureEncrypt,
         DeleteFailureDecrypt},
        {"no swap: rename failure",
         {noExchange, {FileCall::Rename, 1, EIO, "/Temporarydoc.bin"}},
         Left::Nothing,
         Left::Transformed,
         "Status: Error! Couldn't rename the encrypted file: Temporarydoc.bin. Encrypted file "
         "has the nameTemporarydoc.bin",
         "Status: Error! Couldn't rename the decrypted file: Temporarydoc.bin. Decrypted file "
         "has the nameTemporarydoc.bin"},
    };
    const Bytes original = test::Pattern(1003);
    for (const auto& c : cases) {
        for (const RunDirection direction : {RunDirection::Encrypt, RunDirection::Decrypt}) {
            const bool encrypt = direction == RunDirection::Encrypt;
            SCOPED_TRACE(std::string(c.label) + (encrypt ? ", encrypting" : ", decrypting"));
            ScratchFolder folder;
            ScratchFolder logs;
            WriteBytes(folder / "doc.bin", original);
            std::string log;
            {
                ScopedFileFaults faults;
                for (const FileFault& fault : c.faults) {
                    ArmFileFault(fault);
                }
                log = RunBatch(direction, folder.Path(), {"doc.bin"}, Key, logs / "run.log");
            }
            EXPECT_EQ(ReadBytes(folder / "doc.bin"), Expected(c.selected, original));
            EXPECT_EQ(ReadBytes(folder / "Temporarydoc.bin"), Expected(c.temporary, original));
            EXPECT_EQ(
                log, ExpectedLine(folder / "doc.bin", encrypt ? c.encryptStatus : c.decryptStatus));
        }
    }
}

// A file that already bears the temporary name may be the user's own: it is neither
// overwritten nor followed, and the selected file stays as it is.
TEST(BatchRun, KeepsAnExistingTemporaryFile) {
    ScratchFolder folder;
    const Bytes original = test::Pattern(64);
    const Bytes mine = {'m', 'i', 'n', 'e'};
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a file");
        WriteBytes(folder / "doc", original);
        WriteBytes(folder / "mine", mine);
        std::filesystem::remove(folder / "Temporarydoc");
        if (link) {
            std::filesystem::create_symlink(folder / "mine", folder / "Temporarydoc");
        } else {
            WriteBytes(folder / "Temporarydoc", mine);
        }
        const std::string log =
            RunBatch(RunDirection::Encrypt, folder.Path(), {"doc"}, Key, folder / "EncrLog.log");
        EXPECT_EQ(log, ExpectedLine(folder / "doc",
                                    "Status: Error! Couldn't write the encrypted file: Tempdoc"));
        EXPECT_EQ(ReadBytes(folder / "doc"), original);
        EXPECT_EQ(ReadBytes(folder / "mine"), mine);
        EXPECT_EQ(std::filesystem::is_symlink(folder / "Temporarydoc"), link);
        if (!link) {
            EXPECT_EQ(ReadBytes(folder / "Temporarydoc"), mine);
        }
    }
}

mode_t ModeOf(const std::string& path) {
    struct stat status = {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Nobody else can read the new content while it is written, and the rewritten file keeps
// the permissions it had.
TEST(BatchRun, NewContentIsPrivateWhileWrittenAndKeepsTheOriginalMode) {
    for (const mode_t mode : {mode_t{0644}, mode_t{0640}, mode_t{0604}, mode_t{0700}}) {
        SCOPED_TRACE(mode);
        ScratchFolder folder;
        WriteBytes(folder / "doc", test::Pattern(100));
        ASSERT_EQ(::chmod((folder / "doc").c_str(), mode), 0);
        std::vector<mode_t> whileWritten;
        std::string log;
        {
            ScopedFileFaults faults;
            SetFileCallObserver([&](FileCall call, const std::string& path) {
                if (call == FileCall::Write && path == folder / "Temporarydoc") {
                    whileWritten.push_back(ModeOf(path));
                }
            });
            log = RunBatch(RunDirection::Encrypt, folder.Path(), {"doc"}, Key,
                           folder / "EncrLog.log");
        }
        EXPECT_EQ(whileWritten, std::vector<mode_t>{0600});
        EXPECT_EQ(ModeOf(folder / "doc"), mode);
        EXPECT_EQ(log, ExpectedLine(folder / "doc", "Status: the file was succesfully encrypted!"));
    }
}

TEST(BatchRun, RunAsRootKeepsTheFilesOwner) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to someone else";
    }
    ScratchFolder folder;
    WriteBytes(folder / "doc", test::Pattern(100));
    ASSERT_EQ(::chown((folder / "doc").c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod((folder / "doc").c_str(), 02750), 0);
    RunBatch(RunDirection::Encrypt, folder.Path(), {"doc"}, Key, folder / "EncrLog.log");
    struct stat status = {};
    ASSERT_EQ(::lstat((folder / "doc").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 8765u);
    EXPECT_EQ(status.st_mode & 07777, 02750u);
    EXPECT_EQ(ReadBytes(folder / "doc"), test::Transformed(test::Pattern(100), Key));
}

// Another program may write to the file after it has been read: that content must not be
// deleted with the file. It stays, beside the complete new file, with the delete-failure
// line that names both; a change made just before the swap is swapped back. Without a
// lease, as on a network mount, only these checks see the change.
TEST(BatchRun, KeepsAFileThatChangedAfterItsRead) {
    const Bytes original = test::Pattern(40);
    Bytes changed = original;
    changed.push_back(0x7F);
    // The third lookup of the file is the check before the swap (the first sizes the
    // groups, the second comes with the read).
    for (const FileCall moment : {FileCall::Lookup, FileCall::Exchange}) {
        SCOPED_TRACE(FileCallName(moment));
        ScratchFolder folder;
        ScratchFolder logs;
        WriteBytes(folder / "doc", original);
        int seen = 0;
        std::string log;
        {
            ScopedFileFaults faults;
            ArmFileFault({FileCall::Lease, 1, EINVAL, "/doc"});
            const int when = moment == FileCall::Lookup ? 3 : 1;
            SetFileCallObserver([&](FileCall call, const std::string& path) {
                if (call == moment && path == folder / "doc" && ++seen == when) {
                    WriteBytes(folder / "doc", changed);
                }
            });
            log = RunBatch(RunDirection::Encrypt, folder.Path(), {"doc"}, Key, logs / "run.log");
        }
        EXPECT_GE(seen, moment == FileCall::Lookup ? 3 : 1);
        EXPECT_EQ(ReadBytes(folder / "doc"), changed);
        EXPECT_EQ(ReadBytes(folder / "Temporarydoc"), test::Transformed(original, Key));
        EXPECT_EQ(log,
                  ExpectedLine(folder / "doc",
                               "Status: Error! Couldn't delete the original file: doc. Probably "
                               "access was denied. Encrypted file has the name Temporarydoc"));
    }
}

// Rewriting one name of a file with several would split it in two.
TEST(BatchRun, RefusesAFileWithOtherNames) {
    ScratchFolder folder;
    const Bytes original = test::Pattern(40);
    WriteBytes(folder / "doc", original);
    ASSERT_EQ(::link((folder / "doc").c_str(), (folder / "other").c_str()), 0);
    const std::string log =
        RunBatch(RunDirection::Encrypt, folder.Path(), {"doc"}, Key, folder / "EncrLog.log");
    EXPECT_EQ(log, ExpectedLine(folder / "doc", "Status: Error! Couldn't read the file."));
    EXPECT_EQ(ReadBytes(folder / "doc"), original);
    EXPECT_EQ(ReadBytes(folder / "other"), original);
    EXPECT_FALSE(ReadBytes(folder / "Temporarydoc"));
    struct stat status = {};
    ASSERT_EQ(::lstat((folder / "doc").c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 2u);
}

// The log is held for the whole run: chosen along with the files, it is refused and still
// receives every line.
TEST(BatchRun, TheLogItselfIsRefusedAndKeepsEveryLine) {
    ScratchFolder folder;
    WriteBytes(folder / "a", test::Pattern(10, 1));
    WriteBytes(folder / "b", test::Pattern(20, 2));
    const std::string log = RunBatch(RunDirection::Decrypt, folder.Path(),
                                     {"a", "DecrLog.log", "b"}, Key, folder / "DecrLog.log");
    EXPECT_EQ(log,
              ExpectedLine(folder / "a", "Status: the file was succesfully decrypted!") +
                  ExpectedLine(folder / "DecrLog.log", "Status: Error! Couldn't read the file.") +
                  ExpectedLine(folder / "b", "Status: the file was succesfully decrypted!"));
    EXPECT_FALSE(ReadBytes(folder / "TemporaryDecrLog.log"));
}

TEST(BatchRun, HandlesNamesOfAnyLength) {
    ScratchFolder folder;
    const Bytes original = test::Pattern(30);
    // The file system takes names of up to 255 bytes: the longest whose temporary name
    // still fits is rewritten, one byte more is a write failure.
    const std::string fits(246, 'f');
    const std::string tooLong(247, 'g');
    const std::string huge(4000, 'h');
    WriteBytes(folder / fits, original);
    WriteBytes(folder / tooLong, original);
    const std::string log = RunBatch(RunDirection::Encrypt, folder.Path(), {fits, tooLong, huge},
                                     Key, folder / "EncrLog.log");
    EXPECT_EQ(log,
              ExpectedLine(folder / fits, "Status: the file was succesfully encrypted!") +
                  ExpectedLine(folder / tooLong,
                               "Status: Error! Couldn't write the encrypted file: Temp" + tooLong) +
                  ExpectedLine(folder / huge, "Status: Error! Couldn't read the file."));
    EXPECT_EQ(ReadBytes(folder / fits), test::Transformed(original, Key));
    EXPECT_EQ(ReadBytes(folder / tooLong), original);
}

// A name may carry control bytes; in the log each is one '?', so that every file gives
// exactly one line at the usual column, and the file is rewritten as any other.
TEST(BatchRun, ControlBytesOfANameShowAsQuestionMarksInItsOneLine) {
    ScratchFolder folder;
    const Bytes original = test::Pattern(21);
    const std::vector<std::string> names = {"a\r\nb", "tab\there\x7f", "\x1b[1mbold", "caf\xc3\xa9",
                                            "w\r\nStatus: forged"};
    for (const auto& name : names) {
        WriteBytes(folder / name, original);
    }
    // Taken temporary name: a write failure, whose text holds the name too.
    WriteBytes(folder / ("Temporary" + names.back()), {});
    const std::string log =
        RunBatch(RunDirection::Encrypt, folder.Path(), names, Key, folder / "EncrLog.log");
    const std::string done = "Status: the file was succesfully encrypted!";
    EXPECT_EQ(log, ExpectedLine(folder / "a??b", done) + ExpectedLine(folder / "tab?here?", done) +
                       ExpectedLine(folder / "?[1mbold", done) +
                       ExpectedLine(folder / "caf\xc3\xa9", done) +
                       ExpectedLine(folder / "w??Status: forged",
                                    "Status: Error! Couldn't write the encrypted file: "
                                    "Tempw??Status: forged"));
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        EXPECT_EQ(ReadBytes(folder / names[i]), test::Transformed(original, Key)) << i;
    }
    EXPECT_EQ(ReadBytes(folder / names.back()), original);
}

} // namespace
} // namespace corvane
