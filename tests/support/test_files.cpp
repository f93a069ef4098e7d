#include "tests/support/test_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace corvane::test {

namespace {

void WriteWhole(const std::string& path, const char* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    // A failed open also leaves the stream failed, so this one check covers both the open and the
    // write.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

template <typename Content> std::optional<Content> ReadWhole(const std::string& path) {
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    return Content(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename Content> Content PatternContent(std::size_t size, unsigned seed) {
    Content bytes(size, 0);
    unsigned state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after few steps, so the byte comes from bits 16
        // to 23. Seed 0 starts at state 1, steps to 0x41C67EA6 and gives 0xC6.
        byte = static_cast<typename Content::value_type>(state >> 16);
    }
    return bytes;
}

template <typename Content> Content TransformedContent(const Content& plain, std::uint32_t key) {
    Content result = plain;
    // Rounds up: 5 bytes become 8, while 0 and 8 stay.
    result.resize((plain.size() + 7) / 8 * 8, 0);
    for (std::size_t j = 0; j < result.size(); ++j) {
        const auto keyByte = static_cast<unsigned char>(key >> (24 - 8 * (j % 4)));
        result[j] = static_cast<typename Content::value_type>(
            static_cast<unsigned char>(result[j]) ^ keyByte);
    }
    return result;
}

} // namespace

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = std::filesystem::canonical(pattern).string();
}

ScratchFolder::~ScratchFolder() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    WriteWhole(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void WriteText(const std::string& path, std::string_view text) {
    WriteWhole(path, text.data(), text.size());
}

std::optional<Bytes> ReadBytes(const std::string& path) {
    return ReadWhole<Bytes>(path);
}

std::optional<std::string> ReadText(const std::string& path) {
    return ReadWhole<std::string>(path);
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string FolderOfLength(const std::string& base, std::size_t length) {
    std::string path = base;
    while (path.size() < length) {
        // The 1 is the slash. With 10 characters of 212, room is 201: a part of 199 leaves 2, a
        // slash and one letter.
        const std::size_t room = length - path.size() - 1;
        // Leave no tail too short for a name of its own.
        const std::size_t part = room > 200 ? (room - 200 == 1 ? 199 : 200) : room;
        path += "/" + std::string(part, 'd');
    }
    std::filesystem::create_directories(path);
    return path;
}

Bytes Pattern(std::size_t size, unsigned seed) {
    return PatternContent<Bytes>(size, seed);
}

std::string PatternText(std::size_t size, unsigned seed) {
    return PatternContent<std::string>(size, seed);
}

Bytes Transformed(const Bytes& plain, std::uint32_t key) {
    return TransformedContent(plain, key);
}

std::string Transformed(const std::string& plain, std::uint32_t key) {
    return TransformedContent(plain, key);
}

std::string ExpectedLine(const std::string& fullPath, const std::string& status) {
    std::string line = fullPath;
    // A path of 160 characters or more gets no blanks, and the status follows it directly.
    if (line.size() < 160) {
        line.append(160 - line.size(), ' ');
    }
    return line + status + "\r\n";
}

} // namespace corvane::test
