// What the transform tests share: scratch folders, file bytes and a batch run over names.
#pragma once

#include "key/cipher_key.h"
#include "transform/status_line.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

using Bytes = std::vector<unsigned char>;

// A fresh folder under /tmp, removed with everything in it when the test ends.
struct ScratchFolder {
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

void WriteBytes(const std::string& path, const Bytes& bytes);

// The file's bytes, or nothing when no regular file bears the path.
std::optional<Bytes> ReadBytes(const std::string& path);

// Bytes that differ from position to position and from seed to seed.
Bytes Pattern(std::size_t size, unsigned seed = 1);

// What encryption must make of `plain`, by the byte rule: zero fill to a multiple of 8,
// then byte j XOR key byte j mod 4, counting key bytes from the most significant.
Bytes Transformed(const Bytes& plain, CipherKey key);

// Runs one batch over `names` in `folder` with `key`, logging to `logPath`, and returns
// the log's content. One name takes the full-path form of the selection, several the
// folder-then-names form.
std::string RunBatch(RunDirection direction, const std::string& folder,
                     const std::vector<std::string>& names, CipherKey key,
                     const std::string& logPath);

// The line the log must hold for `fullPath` with `status`, built by hand.
std::string ExpectedLine(const std::string& fullPath, const std::string& status);

} // namespace corvane::test
