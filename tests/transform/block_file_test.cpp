#include "transform/block_file.h"

#include "files/file_fault_seam.h"
#include "tests/support/batch_runs.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::ScratchFolder;
using test::WriteBytes;

// What a failed read must leave: false and a list emptied of what it held before.
void ExpectRefused(const std::string& path) {
    // The three entries prove the emptying: a read that returned false but left its output alone
    // would fail the last check.
    BlockList list = {1, 2, 3};
    EXPECT_FALSE(ReadBlocks(path.c_str(), list)) << path;
    EXPECT_TRUE(list.empty()) << path;
}

// The file is not held open: the services can open it again.
void ExpectClosed(const std::string& path) {
    // OpenExisting keeps this probe from creating the file, so a missing path fails here too; call
    // it where the file is expected to exist.
    const FileHandle handle =
        OpenFile(path.c_str(), FileAccess::Read, FileDisposition::OpenExisting);
    EXPECT_NE(handle, InvalidFileHandle) << path << " is still held";
    CloseFile(handle);
}

// One content in three forms: the bytes on disk, the blocks they must become, and the bytes those
// blocks give when written back. The last differs from the first when the length is no multiple of
// eight, because the original length is not kept.
struct PackingCase {
    const char* label;
    Bytes file;
    BlockList blocks;
    Bytes written;
};

TEST(BlockFile, PacksBigEndianAndFillsTheLastBlockWithZeros) {
    // Nine bytes show the rule: 1 to 8 become 0x0102030405060708, the ninth lands in the top byte
    // of the second block as 0x0900000000000000, and writing gives 16 bytes with seven zeros at
    // the end. The high-bits case holds bytes from 0x80 up, which would smear ones over their
    // neighbours if widened as signed values.
    const std::vector<PackingCase> cases = {
        {"empty", {}, {}, {}},
        {"one byte", {0xAB}, {0xAB00000000000000}, {0xAB, 0, 0, 0, 0, 0, 0, 0}},
        {"seven bytes", {1, 2, 3, 4, 5, 6, 7}, {0x0102030405060700}, {1, 2, 3, 4, 5, 6, 7, 0}},
        {"eight bytes", {1, 2, 3, 4, 5, 6, 7, 8}, {0x0102030405060708}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"nine bytes",
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {0x0102030405060708, 0x0900000000000000},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0}},
        {"high bits",
         {0xFF, 0x80, 0x7F, 0x01, 0xFE, 0x00, 0xC3, 0x3C, 0x81},
         {0xFF807F01FE00C33C, 0x8100000000000000},
         {0xFF, 0x80, 0x7F, 0x01, 0xFE, 0x00, 0xC3, 0x3C, 0x81, 0, 0, 0, 0, 0, 0, 0}},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteBytes(folder / "in", c.file);
        // The old entries must be gone after the read, which replaces the list instead of
        // appending to it; for the empty file that means an empty list.
        BlockList list = {42, 43};
        ASSERT_TRUE(ReadBlocks((folder / "in").c_str(), list));
        EXPECT_EQ(list, c.blocks);
        ASSERT_TRUE(WriteBlocks((folder / "out").c_str(), list));
        EXPECT_EQ(ReadBytes(folder / "out"), c.written);
    }
}

TEST(BlockFile, AcceptsFilesUpToTheLimitAndRefusesOneByteMore) {
    struct SizeCase {
        std::size_t size;
        bool accepted;
    };
    const std::vector<SizeCase> cases = {{0, true},
                                         {1, true},
                                         {7, true},
                                         {8, true},
                                         {9, true},
                                         {MaxFileSize, true},
                                         {MaxFileSize + 1, false}};
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes plain = test::Pattern(c.size, static_cast<unsigned>(c.size));
        WriteBytes(folder / "in", plain);
        if (!c.accepted) {
            ExpectRefused(folder / "in");
            // Refusing a file must not alter it.
            EXPECT_EQ(ReadBytes(folder / "in"), plain);
            continue;
        }
        BlockList list = {7};
        ASSERT_TRUE(ReadBlocks((folder / "in").c_str(), list));
        // Rounds up to whole blocks: 0 bytes give 0, 1 and 8 give 1, 9 give 2.
        EXPECT_EQ(list.size(), (c.size + 7) / 8);
        ASSERT_TRUE(WriteBlocks((folder / "out").c_str(), list));
        Bytes expected = plain;
        // The same rounding in bytes, so 9 becomes 16, and resize appends the zeros that fill the
        // last block.
        expected.resize((c.size + 7) / 8 * 8, 0);
        EXPECT_EQ(ReadBytes(folder / "out"), expected);
    }
    BlockList limit;
    WriteBytes(folder / "limit", Bytes(MaxFileSize));
    ASSERT_TRUE(ReadBlocks((folder / "limit").c_str(), limit));
    // The cases above follow MaxFileSize wherever it moves; this number fixes it. 655360 blocks of
    // 8 bytes are 5242880 bytes, or 5 MiB.
    EXPECT_EQ(limit.size(), 655360u);
}

TEST(BlockFile, RefusesFilesOfFourGibibytesWhateverTheirLowBits) {
    ScratchFolder folder;
    for (const std::uint64_t size : {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 100}) {
        SCOPED_TRACE(size);
        const std::string path = folder / "sparse";
        ASSERT_TRUE(std::ofstream(path));
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
        ScopedFileFaults faults;
        int opens = 0;
        SetFileCallObserver(
            [&](FileCall call, const std::string&) { opens += call == FileCall::Open ? 1 : 0; });
        ExpectRefused(path);
        EXPECT_EQ(opens, 0) << "the size alone refuses it";
        std::filesystem::remove(path);
    }
}

// Opening a FIFO for reading can block until a writer comes, and opening a device can have effects
// of its own, so the refusal has to come before the open. A link is refused even when its target
// is a regular file.
TEST(BlockFile, ReadsOnlyRegularFilesAndNeverOpensAnythingElse) {
    ScratchFolder folder;
    WriteBytes(folder / "regular", {1, 2, 3});
    std::filesystem::create_directory(folder / "directory");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "regular", folder / "link");
    std::filesystem::create_symlink(folder / "fifo", folder / "link-to-fifo");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder / "socket";
    // copy adds no NUL; stopping one byte short keeps the last zero of the cleared address as the
    // terminator. The scratch path has to fit into sun_path.
    socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
    // Binding is what creates the socket's name in the folder; nothing connects to it, so no
    // listen call is needed.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    for (const std::string& path :
         {folder / "directory", folder / "fifo", folder / "link", folder / "link-to-fifo",
          socketPath, std::string("/dev/zero"), std::string("/dev/null"), folder / "missing"}) {
        SCOPED_TRACE(path);
        ScopedFileFaults faults;
        std::vector<std::string> opened;
        SetFileCallObserver([&](FileCall call, const std::string& seen) {
            if (call == FileCall::Open) {
                opened.push_back(seen);
            }
        });
        ExpectRefused(path);
        EXPECT_TRUE(opened.empty());
    }
    ::close(listener);
    EXPECT_EQ(ReadBytes(folder / "regular"), (Bytes{1, 2, 3}));
}

// Something else takes the file's place between the lookup and the open, or the file
// changes size while it is read: either way it was not read whole.
TEST(BlockFile, RefusesAFileThatChangesUnderTheRead) {
    // The change runs just before the call named in `when` is carried out, so Open means after the
    // lookup and Read means after the file was opened.
    struct ChangeCase {
        const char* label;
        FileCall when;
        void (*change)(const std::string& path);
    };
    // The file starts with 16 bytes. Grown to 17 it would need three blocks, but shrunk to 9 it
    // still needs two, so comparing block counts alone would miss the shrinking.
    const std::vector<ChangeCase> cases = {
        {"replaced by a FIFO", FileCall::Open,
         [](const std::string& path) {
             // A FIFO has no writer here, so an open that waited for one would hang the test
             // instead of failing it.
             std::filesystem::remove(path);
             ::mkfifo(path.c_str(), 0600);
         }},
        {"replaced by a link", FileCall::Open,
         [](const std::string& path) {
             // The link leads to the very file that was looked up, with the same content and size;
             // only the link itself gives the change away.
             std::filesystem::rename(path, path + ".old");
             std::filesystem::create_symlink(path + ".old", path);
         }},
        {"replaced by another file of the same size", FileCall::Open,
         [](const std::string& path) {
             // The new file is written while the old one still exists, so the two cannot share an
             // inode number, as they might after a remove and a create. The size stays 16, so only
             // the file's identity differs.
             WriteBytes(path + ".new", Bytes(16, 0x55));
             std::filesystem::rename(path + ".new", path);
         }},
        {"grown before the open", FileCall::Open,
         [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 17), 0); }},
        {"grown before the read", FileCall::Read,
         [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 17), 0); }},
        {"shrunk before the read", FileCall::Read,
         [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 9), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder folder;
        const std::string path = folder / "file";
        WriteBytes(path, Bytes(16, 0xAA));
        ScopedFileFaults faults;
        bool changed = false;
        SetFileCallObserver([&](FileCall call, const std::string& seen) {
            // `changed` limits the change to the first matching call, and the check after the read
            // proves that the moment came at all; without it a refusal for some other reason would
            // pass.
            if (call == c.when && seen == path && !changed) {
                changed = true;
                c.change(path);
            }
        });
        ExpectRefused(path);
        EXPECT_TRUE(changed);
    }
}

TEST(BlockFile, ReadFailsCleanlyAtEveryFailingCall) {
    ScratchFolder folder;
    const std::string path = folder / "file";
    WriteBytes(path, test::Pattern(100));
    for (const FileCall call :
         {FileCall::Lookup, FileCall::Open, FileCall::Inspect, FileCall::Read, FileCall::AtEnd}) {
        SCOPED_TRACE(FileCallName(call));
        {
            // The faults end with this block, so ExpectClosed makes its own open with nothing
            // armed.
            ScopedFileFaults faults;
            ArmFileFault({call, 1, EIO, "/file"});
            ExpectRefused(path);
        }
        ExpectClosed(path);
    }
    // This refusal needs no armed fault: a handle held for writing is enough to make the read
    // fail.
    const FileHandle held =
        OpenFile(path.c_str(), FileAccess::Write, FileDisposition::OpenExisting);
    ASSERT_NE(held, InvalidFileHandle);
    ExpectRefused(path);
    CloseFile(held);
}

// Without truncation, 92 of the old 0xEE bytes would remain behind the eight new ones. An empty
// list must likewise leave an empty file, not the previous content.
TEST(BlockFile, WriteReplacesALongerFileWhole) {
    ScratchFolder folder;
    const std::string path = folder / "file";
    WriteBytes(path, Bytes(100, 0xEE));
    ASSERT_TRUE(WriteBlocks(path.c_str(), {0x0102030405060708}));
    EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(WriteBlocks(path.c_str(), {}));
    EXPECT_EQ(ReadBytes(path), Bytes{});
}

TEST(BlockFile, WriteFailuresLeaveWhatWasCreated) {
    struct WriteFailureCase {
        FileCall call;
        // nullopt means that no file exists, while empty Bytes means a file of length zero.
        std::optional<Bytes> left; // what lies under the path afterwards
    };
    const BlockList list = {0x0102030405060708, 0x090A0B0C0D0E0F10};
    const Bytes complete = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The further the write gets, the more it leaves: nothing after a failed Open, an empty file
    // until the data is written, all 16 bytes after that. WriteBlocks does not remove the
    // remainder, so its caller has to deal with it.
    const std::vector<WriteFailureCase> cases = {
        {FileCall::Open, std::nullopt},       {FileCall::MakePrivate, Bytes{}},
        {FileCall::Write, Bytes{}},           {FileCall::CopyOwnerAndMode, complete},
        {FileCall::CopyAttributes, complete}, {FileCall::FlushFile, complete}};
    for (const auto& c : cases) {
        SCOPED_TRACE(FileCallName(c.call));
        ScratchFolder folder;
        const std::string path = folder / "file";
        FileEntry from;
        from.mode = 0640;
        // The process's own user and group, so handing over the ownership needs no privilege.
        from.owner = ::geteuid();
        from.group = ::getegid();
        const FileMetadata metadata;
        // Each optional step is switched on, since a fault armed on a step that is not made would
        // never fire and the write would succeed.
        const WriteOptions options{.disposition = FileDisposition::CreateNew,
                                   .permissions = CreatePermissions::OwnerOnly,
                                   .ownerAndModeFrom = &from,
                                   .metadataFrom = &metadata,
                                   .flush = true};
        {
            ScopedFileFaults faults;
            ArmFileFault({c.call, 1, EIO, "/file"});
            EXPECT_FALSE(WriteBlocks(path.c_str(), list, options));
        }
        EXPECT_EQ(ReadBytes(path), c.left);
        if (c.left) {
            ExpectClosed(path);
        }
    }

    // A file larger than one write request fails at a later one too.
    ScratchFolder folder;
    const std::string path = folder / "large";
    {
        ScopedFileFaults faults;
        ArmFileFault({FileCall::Write, 2, ENOSPC, "/large"});
        // The largest list allowed takes more than one write request. The first succeeds and the
        // second fails, so the remaining size lies strictly between zero and the limit.
        EXPECT_FALSE(WriteBlocks(path.c_str(), BlockList(MaxFileSize / 8, 0x0101010101010101)));
    }
    const auto left = ReadBytes(path);
    ASSERT_TRUE(left);
    EXPECT_GT(left->size(), 0u);
    EXPECT_LT(left->size(), MaxFileSize);
}

TEST(BlockFile, TemporaryFileOptionsKeepItPrivateUntilFinished) {
    ScratchFolder folder;
    const std::string path = folder / "file";
    const mode_t oldMask = ::umask(0);
    FileEntry from;
    from.mode = 0754;
    from.owner = ::geteuid();
    from.group = ::getegid();
    const WriteOptions options{.disposition = FileDisposition::CreateNew,
                               .permissions = CreatePermissions::OwnerOnly,
                               .ownerAndModeFrom = &from,
                               .flush = true};
    std::vector<std::pair<std::string, int>> trace; // each call on the file, with its mode
    {
        ScopedFileFaults faults;
        SetFileCallObserver([&](FileCall call, const std::string& seen) {
            if (seen != path) {
                return;
            }
            struct stat status = {};
            const bool exists = ::lstat(path.c_str(), &status) == 0;
            trace.emplace_back(FileCallName(call), exists ? int(status.st_mode & 07777) : -1);
        });
        ASSERT_TRUE(WriteBlocks(path.c_str(), {0x1122334455667788}, options));
    }
    ::umask(oldMask);
    const std::vector<std::pair<std::string, int>> expected = {
        {"Open", -1},        {"MakePrivate", 0600}, {"Write", 0600}, {"CopyOwnerAndMode", 0600},
        {"FlushFile", 0754}, {"Close", 0754}};
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(ReadBytes(path), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));

    // Never over a file that already bears the name.
    WriteBytes(path, {9, 9, 9});
    EXPECT_FALSE(WriteBlocks(path.c_str(), {0}, options));
    EXPECT_EQ(ReadBytes(path), (Bytes{9, 9, 9}));
}

} // namespace
} // namespace corvane
