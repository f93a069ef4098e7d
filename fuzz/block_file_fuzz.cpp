// Any file content, of any size up to a little past MaxFileSize, through the block layer:
// read, transformed once (checked byte by byte against the encrypted layout), transformed
// again and written back gives the content followed by its zero fill. Larger files are
// refused with an empty list.
//
// Input: four key bytes, most significant first; a shape byte; then either the content
// itself (shape below 0x80) or a 16-bit size field and a pattern repeated up to the size:
// the field itself, or with the shape 0xFF MaxFileSize - 64 plus the field modulo 81.
#include "transform/block_file.h"
#include "transform/block_transform.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The oracle's own loops run millions of times for the largest files; coverage of them
// would only slow the search down.
#define CORVANE_ORACLE __attribute__((no_sanitize("coverage")))

using Bytes = std::vector<unsigned char>;

struct Scratch {
    std::string folder;
    std::string plain;
    std::string encrypted;
    std::string decrypted;
};

Scratch& Files() {
    static Scratch scratch;
    return scratch;
}

void RemoveScratch() {
    const Scratch& scratch = Files();
    ::unlink(scratch.plain.c_str());
    ::unlink(scratch.encrypted.c_str());
    ::unlink(scratch.decrypted.c_str());
    ::rmdir(scratch.folder.c_str());
}

// A failed check leaves the input to libFuzzer, but not its files on the machine.
void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "block file fuzz: %s\n", what);
        RemoveScratch();
        std::abort();
    }
}

// Memory-backed where the machine has it, as millions of runs write these files; else
// TMPDIR, else /tmp: the first of them where a folder can be made.
// CORVANE_FUZZ_MEMORY_FOLDER names another memory folder, for the test of the fallback.
std::string MakeScratchFolder() {
    const char* memory = std::getenv("CORVANE_FUZZ_MEMORY_FOLDER");
    const char* temporary = std::getenv("TMPDIR");
    for (const char* base : {memory != nullptr ? memory : "/dev/shm", temporary, "/tmp"}) {
        if (base == nullptr || *base == '\0') {
            continue;
        }
        std::string pattern = std::string(base) + "/corvane-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            std::fprintf(stderr, "block file fuzz: scratch folder %s\n", pattern.c_str());
            return pattern;
        }
    }
    Check(false, "no scratch folder in /dev/shm, TMPDIR or /tmp");
    return {};
}

CORVANE_ORACLE void WriteRaw(const std::string& path, const Bytes& bytes) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(descriptor >= 0, "cannot create the plain file");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        Check(put > 0 || (put < 0 && errno == EINTR), "cannot write the plain file");
        done += put > 0 ? static_cast<std::size_t>(put) : 0;
    }
    ::close(descriptor);
}

CORVANE_ORACLE Bytes ReadRaw(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Check(descriptor >= 0, "cannot open a written file");
    struct stat status = {};
    Check(::fstat(descriptor, &status) == 0, "cannot size a written file");
    // One byte more than the size, to see that the file ends there.
    Bytes bytes(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t done = 0;
    for (;;) {
        const ssize_t got = ::read(descriptor, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        Check(got >= 0, "cannot read a written file");
        if (got == 0 || done + static_cast<std::size_t>(got) == bytes.size()) {
            done += static_cast<std::size_t>(got);
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    bytes.resize(done);
    return bytes;
}

// Small files come often; files at the size limit only from one shape, as each of them
// costs a tenth of a second.
CORVANE_ORACLE Bytes ContentOf(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return {};
    }
    if (size < 3 || data[0] < 0x80) {
        return Bytes(data + 1, data + size);
    }
    const std::size_t field = static_cast<std::size_t>(data[1]) << 8 | data[2];
    const std::size_t wanted =
        data[0] != 0xFF ? field : corvane::MaxFileSize - 64 + field % 81; // up to Max + 16
    const std::uint8_t* pattern = data + 3;
    const std::size_t length = size - 3;
    Bytes content(wanted);
    unsigned char round = 0;
    for (std::size_t i = 0, at = 0; i < wanted; ++i) {
        // Each round of the pattern differs from the one before.
        content[i] = length == 0 ? static_cast<unsigned char>(i)
                                 : static_cast<unsigned char>(pattern[at] + round);
        if (length != 0 && ++at == length) {
            at = 0;
            ++round;
        }
    }
    return content;
}

// The content with the zero fill of its last block.
CORVANE_ORACLE Bytes Filled(const Bytes& content) {
    Bytes filled = content;
    filled.resize((content.size() + 7) / 8 * 8, 0);
    return filled;
}

// The blocks' bytes, most significant first.
CORVANE_ORACLE Bytes BytesOf(const corvane::BlockList& list) {
    Bytes bytes(list.size() * 8);
    unsigned char* at = bytes.data();
    for (const corvane::Block block : list) {
        for (int shift = 56; shift >= 0; shift -= 8) {
            *at++ = static_cast<unsigned char>(block >> shift);
        }
    }
    return bytes;
}

// Byte j XOR key byte j mod 4, the key's bytes counted from the most significant.
CORVANE_ORACLE Bytes Encrypted(const Bytes& filled, const unsigned char (&keyBytes)[4]) {
    Bytes bytes(filled.size());
    for (std::size_t j = 0; j < bytes.size(); ++j) {
        bytes[j] = filled[j] ^ keyBytes[j & 3];
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Scratch& scratch = Files();
    scratch.folder = MakeScratchFolder();
    scratch.plain = scratch.folder + "/plain";
    scratch.encrypted = scratch.folder + "/encrypted";
    scratch.decrypted = scratch.folder + "/decrypted";
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    if (size < 4) {
        return 0;
    }
    const CipherKey key = static_cast<CipherKey>(data[0]) << 24 |
                          static_cast<CipherKey>(data[1]) << 16 |
                          static_cast<CipherKey>(data[2]) << 8 | data[3];
    const unsigned char keyBytes[4] = {data[0], data[1], data[2], data[3]};
    const Bytes content = ContentOf(data + 4, size - 4);
    const Scratch& scratch = Files();
    WriteRaw(scratch.plain, content);

    // Blocks left in the list from before never survive the read.
    BlockList list(3, ~Block{0});
    const bool read = static_cast<bool>(ReadBlocks(scratch.plain.c_str(), list));
    Check(read == (content.size() <= MaxFileSize), "accepted the wrong sizes");
    if (!read) {
        Check(list.empty(), "a refused file left blocks");
        return 0;
    }
    const Bytes filled = Filled(content);
    Check(BytesOf(list) == filled, "the blocks do not hold the content and its fill");

    const BlockList once = TransformBlocks(std::move(list), key);
    Check(static_cast<bool>(WriteBlocks(scratch.encrypted.c_str(), once)),
          "cannot write the encrypted file");
    Check(ReadRaw(scratch.encrypted) == Encrypted(filled, keyBytes),
          "the encrypted file breaks the layout");

    // Every encrypted file is accepted again, and decrypts to the content and its fill.
    BlockList again;
    Check(static_cast<bool>(ReadBlocks(scratch.encrypted.c_str(), again)),
          "encrypted file refused");
    Check(again == once, "encrypted file read back differently");
    Check(static_cast<bool>(
              WriteBlocks(scratch.decrypted.c_str(), TransformBlocks(std::move(again), key))),
          "cannot write the decrypted file");
    Check(ReadRaw(scratch.decrypted) == filled, "decrypted file is not content plus fill");
    return 0;
}
