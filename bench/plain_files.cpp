#include "bench/plain_files.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace corvane {

std::vector<BenchLocation> BenchLocations() {
    const char* given = std::getenv("CORVANE_BENCH_FOLDERS");
    std::vector<BenchLocation> locations;
    std::stringstream list(given != nullptr && *given != '\0' ? given : "disk=/tmp");
    std::string item;
    while (std::getline(list, item, ',')) {
        const std::size_t equals = item.find('=');
        const std::size_t second =
            equals == std::string::npos ? equals : item.find('=', equals + 1);
        const std::string name = item.substr(0, equals);
        const std::string folder =
            equals == std::string::npos ? "" : item.substr(equals + 1, second - equals - 1);
        const std::string device = second == std::string::npos ? "" : item.substr(second + 1);
        if (name.empty() || folder.empty() || (second != std::string::npos && device.empty())) {
            std::fprintf(stderr, "CORVANE_BENCH_FOLDERS: %s is not name=folder[=device]\n",
                         item.c_str());
            std::exit(1);
        }
        locations.push_back({name, folder, device});
    }
    return locations;
}

std::string MakeBenchFolder(const std::string& root) {
    std::string pattern = root + "/corvane-bench-XXXXXX";
    // mkdtemp fills in the X's in place and returns a pointer into pattern, which the return
    // copies before pattern is destroyed.
    const char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return made;
}

std::string SampleBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Indices 0 to 3 give 0, 16, 32 and 49; the sequence repeats every 2,048 bytes.
        bytes[i] = static_cast<char>((i * 131) >> 3);
    }
    return bytes;
}

PlainContent ReadPlainKept(FileAt file, FileHandle& kept) {
    FileEntry entry;
    LookupFile(file, entry);
    kept = OpenFile(file, FileAccess::Read, FileDisposition::OpenExisting);
    InspectFile(kept, entry);
    PlainContent content;
    content.size = static_cast<std::size_t>(entry.size);
    // Left uninitialised, so the baseline does not pay for zeroing a buffer the read is to fill.
    content.bytes = std::make_unique_for_overwrite<unsigned char[]>(content.size);
    ReadFile(kept, content.bytes.get(), content.size);
    AtEndOfFile(kept);
    return content;
}

PlainContent ReadPlain(const std::string& path) {
    FileHandle reading = InvalidFileHandle;
    PlainContent content = ReadPlainKept(path.c_str(), reading);
    CloseFile(reading);
    return content;
}

void WritePlain(const std::string& path, const PlainContent& content, FileDisposition disposition,
                CreatePermissions permissions, bool flush) {
    const FileHandle writing = OpenFile(path.c_str(), FileAccess::Write, disposition, permissions);
    WriteFile(writing, content.bytes.get(), content.size);
    if (flush) {
        FlushFile(writing);
    }
    CloseFile(writing);
}

} // namespace corvane
