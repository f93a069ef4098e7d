// Files as the tests make and check them: with the standard library, so that the
// program's file services are checked against something other than themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

using Bytes = std::vector<unsigned char>;

// A fresh folder under the temporary directory, known by its resolved path (the kernel
// reports the current directory resolved), removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole file becomes `bytes`; throws when it cannot be written.
void WriteBytes(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, std::string_view text);

// The file's bytes, or nothing when no regular file bears the name (a symbolic link is
// not followed).
std::optional<Bytes> ReadBytes(const std::string& path);
std::optional<std::string> ReadText(const std::string& path);

// The names in a folder, sorted.
std::vector<std::string> Listing(const std::string& folder);

// Makes a folder below `base`, and the folders between, whose path has exactly `length`
// characters, in parts of at most 200; returns its path.
std::string FolderOfLength(const std::string& base, std::size_t length);

// Bytes that differ from position to position and from seed to seed; as text for the
// suites that write text files, the same bytes.
Bytes Pattern(std::size_t size, unsigned seed = 1);
std::string PatternText(std::size_t size, unsigned seed = 1);

// What encrypting `plain` with `key` gives, by the byte rule: zero fill to a multiple of
// 8, then byte j XOR key byte j mod 4, key bytes counted from the most significant.
Bytes Transformed(const Bytes& plain, std::uint32_t key);
std::string Transformed(const std::string& plain, std::uint32_t key);

// The line the log must hold for `fullPath` with `status`, built by hand: the path,
// blanks to column 160, the status, CR LF.
std::string ExpectedLine(const std::string& fullPath, const std::string& status);

} // namespace corvane::test
