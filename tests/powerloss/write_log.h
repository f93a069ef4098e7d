// A log of every write and cache flush a disk was sent, as QEMU's blklogwrites driver
// records it: a super block in the first sector, then for each request a sector of its
// entry (where, how many sectors, flags) followed by its data, each padded to a sector.
//
//     WriteLog log = ReadWriteLog(bytes);
//     for (const CrashState& state : CrashStates(log, from, subsets, seed)) ...
//     ApplyState(log, state, image);   // what the disk holds after a power cut there
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvane::powerloss {

struct LoggedRequest {
    std::uint64_t offset = 0; // bytes into the disk
    std::uint64_t length = 0; // bytes written (0 for a flush)
    bool flush = false;
    bool discard = false;
    std::size_t data = 0; // where its bytes start in the log
};

struct WriteLog {
    std::vector<LoggedRequest> requests;
    std::span<const unsigned char> bytes; // the whole log, which the data points into
};

// Throws std::runtime_error when `bytes` is not a log of this format.
WriteLog ReadWriteLog(std::span<const unsigned char> bytes);

// The bytes of the log at the start of `descriptor`, a disk far larger than the log: only
// what its entries take is read. Throws std::runtime_error when they cannot be read.
std::vector<unsigned char> ReadWriteLogBytes(int descriptor);

// What a power cut can leave: every request before `flushed` (an index of a flush, or the
// log's end) reached the disk, and of those after it up to `end`, the ones `kept` says.
struct CrashState {
    std::size_t flushed = 0;
    std::size_t end = 0;
    std::vector<bool> kept; // for requests [flushed, end); empty: none of them
    std::string name;       // for the report: "flush 12", "flush 12 + subset 3"
};

// A state at every flush from request `from` on, one at the log's end, and `subsets`
// states between each pair of flushes with each write since the earlier one kept or lost
// at random (seeded).
std::vector<CrashState> CrashStates(const WriteLog& log, std::size_t from, unsigned subsets,
                                    std::uint32_t seed);

// Writes into `image` (the disk as it was when the log began) what reached the disk in
// `state`, from the request `since` on: the caller applies states in order of `flushed`,
// each from where the last left off.
void ApplyRequests(const WriteLog& log, std::size_t since, std::size_t end,
                   std::span<unsigned char> image);
void ApplyKept(const WriteLog& log, const CrashState& state, std::span<unsigned char> image);

} // namespace corvane::powerloss
