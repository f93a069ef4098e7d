// Any 5,000-byte selection and any NameOffset through the walk, with every lookup failed
// by the fault seam so that no file is touched. The walk reads nothing outside the
// buffer (it lies in a heap block of exactly 5,000 bytes), looks up only names inside
// the selection's folder, writes one read-failure line per name in buffer order, makes
// no other call, and closes the run log.
//
// Input: NameOffset (two bytes, little-endian; below 0x8000 it is taken modulo 5,001, so
// that offsets inside the buffer come often), a shape byte (bits 0-1 the folder, bit 2:
// the bytes are repeated to fill the buffer rather than followed by zeros), then the
// buffer's bytes.
#include "app/run_slots.h"
#include "files/file_fault_seam.h"
#include "transform/batch_run.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

#define CORVANE_ORACLE __attribute__((no_sanitize("coverage")))

using corvane::FileSelectionSize;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "selection walk fuzz: %s\n", what);
        std::abort();
    }
}

// None of them exists: a lookup that got past the seam would find nothing either.
const char* FolderForShape(std::uint8_t shape) {
    static const std::string deep = "/nonexistent-corvane-fuzz/" + std::string(130, 'd');
    switch (shape & 3) {
    case 0:
        return "/";
    case 1:
        return "/nonexistent-corvane-fuzz/selection";
    case 2:
        return "/nonexistent-corvane-fuzz/selection/";
    default:
        return deep.c_str();
    }
}

// The folder the run is held to: an empty one of its own, which the failed lookups never
// reach either.
const char* HeldFolder() {
    static char path[] = "/tmp/corvane-walk-fuzz-XXXXXX";
    static const bool made = [] {
        Check(::mkdtemp(path) != nullptr, "cannot make the held folder");
        std::atexit([] { ::rmdir(path); });
        return true;
    }();
    (void)made;
    return path;
}

// The names the walk must meet: from the offset, each up to its NUL or the buffer's end,
// the last one followed by a second NUL or by the end.
CORVANE_ORACLE std::vector<std::string> NamesIn(const char* buffer, std::size_t offset) {
    std::vector<std::string> names;
    std::size_t position = offset;
    while (position < FileSelectionSize) {
        std::size_t end = position;
        while (end < FileSelectionSize && buffer[end] != '\0') {
            ++end;
        }
        names.emplace_back(buffer + position, end - position);
        const std::size_t after = end + 1;
        if (after >= FileSelectionSize || buffer[after] == '\0') {
            break;
        }
        position = after;
    }
    return names;
}

// A name that would lead the composed path out of the folder is never looked up.
CORVANE_ORACLE bool StaysInFolder(const std::string& name) {
    return name.find('/') == std::string::npos && name != "..";
}

// A control byte of the path shows as '?', so every name gives exactly one line.
CORVANE_ORACLE std::string LineFor(const std::string& fullPath) {
    std::string line = fullPath;
    for (char& byte : line) {
        if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) {
            byte = '?';
        }
    }
    if (line.size() < 160) {
        line.append(160 - line.size(), ' ');
    }
    return line + "Status: Error! Couldn't read the file.\r\n";
}

CORVANE_ORACLE bool SameLettersIgnoringCase(const std::string& one, const std::string& other) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return one.size() == other.size() &&
           std::equal(one.begin(), one.end(), other.begin(),
                      [&](char a, char b) { return upper(a) == upper(b); });
}

// The lookups the walk must make, in order, where every lookup finds nothing. Before any
// file begins, every name that stays in the folder is looked up for its size, and each
// name is set against the names before it: a name given again is the same file and is
// never looked up again; two spellings of one name are looked up to see whether they reach
// one file (the first lookup fails, so the second is never made). Then the folder itself
// is looked up (whether the log shares its file system), and every name of its own that
// stays in the folder is looked up once more as its file is begun.
CORVANE_ORACLE std::vector<std::string> LookupsFor(const std::vector<std::string>& names) {
    const std::string held = std::string(HeldFolder()) + "/";
    std::vector<std::string> lookups;
    for (const std::string& name : names) {
        if (StaysInFolder(name)) {
            lookups.push_back(held + name);
        }
    }
    std::vector<bool> again(names.size(), false);
    for (std::size_t later = 1; later < names.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            const std::string& name = names[later];
            const std::string& other = names[earlier];
            if (name == other) {
                again[later] = true;
                break;
            }
            if (SameLettersIgnoringCase(name, other) && StaysInFolder(name) &&
                StaysInFolder(other)) {
                lookups.push_back(held + other);
            }
        }
    }
    lookups.push_back(held + ".");
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!again[i] && StaysInFolder(names[i])) {
            lookups.push_back(held + names[i]);
        }
    }
    return lookups;
}

CORVANE_ORACLE std::string ContentOf(int descriptor) {
    std::string content;
    char chunk[65536];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(descriptor, chunk, sizeof chunk, at);
        Check(got >= 0, "cannot read the run log back");
        if (got == 0) {
            return content;
        }
        content.append(chunk, static_cast<std::size_t>(got));
        at += got;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    if (size < 3) {
        return 0;
    }
    const unsigned raw = data[0] | static_cast<unsigned>(data[1]) << 8;
    const auto offset = static_cast<std::uint16_t>(raw < 0x8000 ? raw % 5001 : raw);
    const std::uint8_t shape = data[2];
    const std::uint8_t* bytes = data + 3;
    const std::size_t count = size - 3;

    // Exactly the slot's size, on the heap, so that AddressSanitizer stops any read past it.
    auto block = std::make_unique<char[]>(FileSelectionSize);
    for (std::size_t i = 0; i < FileSelectionSize; ++i) {
        block[i] = i < count                       ? static_cast<char>(bytes[i])
                   : (shape & 4) != 0 && count > 0 ? static_cast<char>(bytes[i % count])
                                                   : '\0';
    }
    const auto& selection = *reinterpret_cast<const char(*)[FileSelectionSize]>(block.get());

    const std::string directory = FolderForShape(shape);
    const std::string folder = directory.back() == '/' ? directory : directory + "/";
    const std::vector<std::string> names = NamesIn(block.get(), offset);
    const std::vector<std::string> lookups = LookupsFor(names);
    std::string expectedLog;
    for (const std::string& name : names) {
        expectedLog += LineFor(folder + name);
    }

    // The log lives in memory; a second descriptor reads it back after the walk closed it.
    const int log = ::memfd_create("corvane-fuzz-log", MFD_CLOEXEC);
    Check(log >= 0, "no memory file for the run log");
    const int reader = ::dup(log);
    Check(reader >= 0, "cannot keep the run log");

    std::size_t seen = 0;
    {
        ScopedFileFaults faults;
        for (std::size_t i = 1; i <= lookups.size(); ++i) {
            ArmFileFault({FileCall::Lookup, static_cast<int>(i), ENOENT, ""});
        }
        // Runs before each call reaches the system: the walk is stopped before anything
        // unexpected is done.
        Check(PinSelectionFolder(HeldFolder()), "cannot hold the folder");
        SetFileCallObserver([&](FileCall call, const std::string& path) {
            if (call == FileCall::Lookup) {
                Check(seen < lookups.size(), "looked up more names than the buffer holds");
                Check(path == lookups[seen], "looked up a path other than the next name's");
                ++seen;
                return;
            }
            // The run takes a handle of its own on the held folder, and closes it.
            if ((call == FileCall::OpenFolder || call == FileCall::Close) && path == HeldFolder()) {
                return;
            }
            Check(path.empty() && (call == FileCall::Write || call == FileCall::FlushFile ||
                                   call == FileCall::Close),
                  "made a call other than a lookup or one on the run log");
        });
        NameOffset = offset;
        RunLog = log;
        // The lookups are counted and must come in order: one file at a time.
        RunWorkers = 1;
        ProcessSelection(TakeRunInputs(RunDirection::Encrypt, 0, directory.c_str(), selection));
    }
    DropSelectionFolder();
    Check(seen == lookups.size(), "left names out");
    Check(RunLog == InvalidFileHandle && ::fcntl(log, F_GETFD) < 0, "the run log was not closed");
    Check(ContentOf(reader) == expectedLog, "the run log is not one line per name in order");
    ::close(reader);
    return 0;
}
