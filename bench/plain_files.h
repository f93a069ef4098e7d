// Files for the benchmarks: a scratch folder, sample content, and one file read and
// written through the file services with nothing of the block layer around it, the
// baseline the transform is measured against.
#pragma once

#include "files/file_services.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

// A file system to run on: its name in the report, a folder on it, and the block device
// beneath it as /sys/block names it (none where unknown).
struct BenchLocation {
    std::string name;
    std::string root;
    std::string device;
};

// "name=folder,name=folder=device" from CORVANE_BENCH_FOLDERS, or the machine's /tmp as
// "disk"; the program ends on a malformed list.
std::vector<BenchLocation> BenchLocations();

// A fresh folder under `root`; the program ends when none can be made.
std::string MakeBenchFolder(const std::string& root = "/tmp");

// `size` bytes that are not all alike.
std::string SampleBytes(std::size_t size);

struct PlainContent {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
};

// The whole file, with the calls the batch run makes: look it up, open, inspect, read,
// check the end, close.
PlainContent ReadPlain(const std::string& path);

// The same read, leaving the file open in `kept` for the caller, as the run keeps the
// file it rewrites until its swap is decided.
PlainContent ReadPlainKept(FileAt file, FileHandle& kept);

// Writes `content` to `path`, opened with `disposition` and `permissions`; with `flush`
// the file is flushed before it is closed.
void WritePlain(const std::string& path, const PlainContent& content, FileDisposition disposition,
                CreatePermissions permissions = CreatePermissions::Default, bool flush = false);

} // namespace corvane
