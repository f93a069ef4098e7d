/*
 * Turns a raw write log into requests, and those into the disk contents a power cut could leave.
 * ReadWriteLogBytes walks the entries on the device to learn how long the log is and loads that
 * much, ReadWriteLog parses the loaded bytes, and CrashStates lists states as indexes into the
 * requests. ApplyRequests then carries one image forward through what was flushed, and ApplyKept
 * adds one state's surviving writes on top. A WriteLog is a view of the loaded bytes, so they must
 * outlive its use.
 */
#include "tests/powerloss/write_log.h"

#include <cstring>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace corvane::powerloss {

namespace {

constexpr std::uint64_t Magic = 0x6a736677736872;
constexpr std::uint64_t FlushFlag = 1 << 0;
constexpr std::uint64_t DiscardFlag = 1 << 2;

// Little-endian: starts at the highest byte, at + 7, and shifts down to the lowest, so bytes 00 02
// followed by six zeros give 512.
std::uint64_t Le64(std::span<const unsigned char> bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

// Reads `size` bytes at `at`, or throws.
void ReadAt(int descriptor, std::uint64_t at, unsigned char* into, std::size_t size) {
    // pread may return fewer bytes than asked, so it is repeated from where it stopped; reaching
    // the end of the input counts as a failure too.
    for (std::size_t done = 0; done < size;) {
        const ssize_t got =
            ::pread(descriptor, into + done, size - done, static_cast<off_t>(at + done));
        if (got <= 0) {
            throw std::runtime_error("cannot read the write log");
        }
        done += static_cast<std::size_t>(got);
    }
}

std::uint64_t Le64At(int descriptor, std::uint64_t at) {
    unsigned char bytes[8];
    ReadAt(descriptor, at, bytes, sizeof bytes);
    return Le64(bytes, 0);
}

} // namespace

std::vector<unsigned char> ReadWriteLogBytes(int descriptor) {
    const std::uint64_t entries = Le64At(descriptor, 16);
    const std::uint64_t sector = Le64At(descriptor, 24) & 0xffffffffu;
    std::uint64_t end = sector;
    // A sector under 32 bytes cannot hold an entry, so the walk is then skipped.
    for (std::uint64_t i = 0; i < entries && sector >= 32; ++i) {
        const std::uint64_t sectors = Le64At(descriptor, end + 8);
        const std::uint64_t flags = Le64At(descriptor, end + 16);
        // A discard logs its sector count but no data. With 512-byte sectors, a write of 8 sectors
        // takes 512 + 4096 bytes here, a discard of 8 just 512.
        end += sector + ((flags & DiscardFlag) != 0 ? 0 : sectors * sector);
    }
    std::vector<unsigned char> bytes(end);
    ReadAt(descriptor, 0, bytes.data(), bytes.size());
    return bytes;
}

WriteLog ReadWriteLog(std::span<const unsigned char> bytes) {
    if (bytes.size() < 28 || Le64(bytes, 0) != Magic || Le64(bytes, 8) != 1) {
        throw std::runtime_error("not a write log");
    }
    const std::uint64_t entries = Le64(bytes, 16);
    const std::uint32_t sector = static_cast<std::uint32_t>(Le64(bytes, 24) & 0xffffffffu);
    if (sector < 32 || sector > 65536) {
        throw std::runtime_error("a write log with a sector size of " + std::to_string(sector));
    }
    WriteLog log;
    log.bytes = bytes;
    std::size_t at = sector;
    for (std::uint64_t i = 0; i < entries; ++i) {
        if (at + 32 > bytes.size()) {
            throw std::runtime_error("a write log cut short at entry " + std::to_string(i));
        }
        LoggedRequest request;
        request.offset = Le64(bytes, at) * sector;
        const std::uint64_t sectors = Le64(bytes, at + 8);
        const std::uint64_t flags = Le64(bytes, at + 16);
        request.flush = (flags & FlushFlag) != 0;
        request.discard = (flags & DiscardFlag) != 0;
        request.length = sectors * sector;
        // Steps past the entry's own sector first, so that `data` points at the bytes written, not
        // at the entry.
        at += sector;
        if (!request.discard && request.length > 0) {
            request.data = at;
            at += request.length;
            if (at > bytes.size()) {
                throw std::runtime_error("a write log whose data is cut short");
            }
        }
        log.requests.push_back(request);
    }
    return log;
}

std::vector<CrashState> CrashStates(const WriteLog& log, std::size_t from, unsigned subsets,
                                    std::uint32_t seed) {
    std::vector<CrashState> states;
    std::mt19937 random(seed);
    std::size_t previous = from;
    // States come in the order of what surely reached the disk, so that a caller can build
    // each from the last.
    const auto add = [&](std::size_t flushed) {
        // Writes since the flush before may reach the disk in any order, or not at all.
        std::size_t writes = 0;
        for (std::size_t i = previous; i < flushed; ++i) {
            writes += log.requests[i].length > 0 ? 1 : 0;
        }
        // With a single write, keeping it gives the same disk as the state pushed below, and
        // losing it the same as the one at `previous`, so subsets start at two writes.
        for (unsigned s = 0; writes >= 2 && s < subsets; ++s) {
            CrashState lost{previous, flushed, std::vector<bool>(flushed - previous), {}};
            for (std::size_t i = 0; i < lost.kept.size(); ++i) {
                lost.kept[i] = (random() & 1) != 0;
            }
            lost.name = "request " + std::to_string(previous) + " + subset " + std::to_string(s) +
                        " of the writes to " + std::to_string(flushed);
            states.push_back(std::move(lost));
        }
        // From 5 with a flush at 8, the subsets are {5, 8} with three kept flags, then comes {8,
        // 8} with none.
        states.push_back({flushed, flushed, {}, "request " + std::to_string(flushed)});
    };
    for (std::size_t i = from; i < log.requests.size(); ++i) {
        if (log.requests[i].flush) {
            add(i);
            previous = i;
        }
    }
    // The log's end closes the last interval, so writes after the final flush get their states
    // too.
    add(log.requests.size());
    return states;
}

namespace {

void Apply(const WriteLog& log, const LoggedRequest& request, std::span<unsigned char> image) {
    if (request.length == 0 || request.offset + request.length > image.size()) {
        return;
    }
    // Discarded sectors are taken to read as zeros; the log holds no bytes to copy for them.
    if (request.discard) {
        std::memset(image.data() + request.offset, 0, request.length);
    } else {
        std::memcpy(image.data() + request.offset, log.bytes.data() + request.data, request.length);
    }
}

} // namespace

void ApplyRequests(const WriteLog& log, std::size_t since, std::size_t end,
                   std::span<unsigned char> image) {
    for (std::size_t i = since; i < end; ++i) {
        Apply(log, log.requests[i], image);
    }
}

// `kept` counts from `flushed`: with flushed 5, kept[2] is request 7. Use a copy of the running
// image, or one subset's writes would leak into the next state.
void ApplyKept(const WriteLog& log, const CrashState& state, std::span<unsigned char> image) {
    for (std::size_t i = 0; i < state.kept.size(); ++i) {
        if (state.kept[i]) {
            Apply(log, log.requests[state.flushed + i], image);
        }
    }
}

} // namespace corvane::powerloss
