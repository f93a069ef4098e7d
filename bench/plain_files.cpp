#include "bench/plain_files.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace corvane {

std::string MakeBenchFolder() {
    char pattern[] = "/tmp/corvane-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return made;
}

std::string SampleBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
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
