// The program inside the power-loss guest. Its steps, as the guest's init calls them:
//
//     powerloss_guest prepare FOLDER WORKLOAD WAY      the files, flushed
//     powerloss_guest mark DISK N                      a mark in the disk's last MiB
//     powerloss_guest run FOLDER WORKLOAD WORKERS WAY  a run: "batch", "decrypt", "in-place"
//     powerloss_guest check BASE LOG FS WORKLOAD SUBSETS SEED WAY
//
// `decrypt` is a batch run the other way, over files that hold encrypted content.
// `run in-place` is the negative control: each file overwritten where it lies, unflushed,
// with its success line at once; the check must find it broken. `check` rebuilds the disk
// as a power cut would leave it at every flush from the run's first mark on, and at random
// subsets of the writes between, mounts each state and checks the promise: every chosen
// file whole under its name or its temporary name, nothing else under its name, every
// success line true, and after the run's last mark every line on the disk.
#include "app/run_slots.h"
#include "base/selection_layout.h"
#include "files/file_services.h"
#include "tests/powerloss/write_log.h"
#include "tests/support/test_files.h"
#include "transform/batch_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvane::powerloss {
namespace {

using test::Bytes;

constexpr CipherKey Key = 0x5A5A1234;
constexpr std::uint64_t MarkArea = 1 << 20; // the disk's last MiB, outside the partition
constexpr std::uint64_t PartitionStart = 1 << 20;
const std::string Encrypted = "Status: the file was succesfully encrypted!";
const std::string Decrypted = "Status: the file was succesfully decrypted!";

// The way `decrypt` runs the other direction over files that hold encrypted content: a
// decryption after an encryption, as the user makes it.
bool Decrypting = false;

struct PlainFile {
    std::string name;
    std::size_t size;
    unsigned seed;
};

std::vector<PlainFile> Workload(const std::string& name) {
    std::vector<PlainFile> files;
    if (name == "small") {
        for (unsigned i = 0; i < 100; ++i) {
            char file[8];
            std::snprintf(file, sizeof file, "f%03u", i);
            files.push_back({file, 4096, i + 1});
        }
    } else if (name == "edges") {
        const std::size_t limit = 5 << 20;
        files = {{"empty", 0, 1},     {"one", 1, 2},           {"below", limit - 1, 3},
                 {"limit", limit, 4}, {"above", limit + 1, 5}, {"small", 4096, 6}};
    } else {
        throw std::runtime_error("no workload " + name);
    }
    return files;
}

// What a file holds before its run, and after.
Bytes OldContent(const PlainFile& file) {
    const Bytes plain = test::Pattern(file.size, file.seed);
    return Decrypting ? test::Transformed(plain, Key) : plain;
}

Bytes NewContent(const PlainFile& file) {
    return test::Transformed(OldContent(file), Key);
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "powerloss_guest: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

void Prepare(const std::string& folder, const std::string& workload) {
    for (const PlainFile& file : Workload(workload)) {
        const std::string path = folder + "/" + file.name;
        test::WriteBytes(path, OldContent(file));
        const int descriptor = ::open(path.c_str(), O_RDONLY);
        if (descriptor < 0 || ::fsync(descriptor) != 0) {
            Fail("cannot flush " + path);
        }
        ::close(descriptor);
    }
    ::sync();
}

std::uint64_t DiskSize(int descriptor) {
    const off_t end = ::lseek(descriptor, 0, SEEK_END);
    if (end < 0) {
        Fail("cannot size the disk");
    }
    return static_cast<std::uint64_t>(end);
}

void Mark(const std::string& disk, int number) {
    const int descriptor = ::open(disk.c_str(), O_WRONLY | O_DIRECT | O_DSYNC);
    if (descriptor < 0) {
        Fail("cannot open " + disk);
    }
    void* block = nullptr;
    if (::posix_memalign(&block, 4096, 4096) != 0) {
        Fail("no memory");
    }
    std::memset(block, 0, 4096);
    std::snprintf(static_cast<char*>(block), 4096, "CORVANE-MARK %d\n", number);
    const auto at = static_cast<off_t>(DiskSize(descriptor) - MarkArea);
    if (::pwrite(descriptor, block, 4096, at) != 4096 || ::fsync(descriptor) != 0) {
        Fail("cannot write the mark");
    }
    std::free(block);
    ::close(descriptor);
}

void RunBatch(const std::string& folder, const std::string& workload, unsigned workers) {
    std::vector<std::string> names;
    for (const PlainFile& file : Workload(workload)) {
        names.push_back(file.name);
    }
    std::size_t offset = 0;
    const std::string layout = SelectionLayout(folder, names, offset);
    NameOffset = static_cast<std::uint16_t>(offset);
    std::memset(FileSelection, 0, FileSelectionSize);
    layout.copy(FileSelection, std::min(layout.size(), FileSelectionSize));
    RunLog = OpenFile((folder + "/EncrLog.log").c_str(), FileAccess::Write,
                      FileDisposition::CreateAlways);
    if (RunLog == InvalidFileHandle || !PinSelectionFolder(folder.c_str())) {
        Fail("cannot start the run");
    }
    RunWorkers = workers;
    const auto start = std::chrono::steady_clock::now();
    ProcessSelection(TakeRunInputs(Decrypting ? RunDirection::Decrypt : RunDirection::Encrypt, Key,
                                   folder.c_str(), FileSelection));
    const auto taken = std::chrono::steady_clock::now() - start;
    DropSelectionFolder();
    // For the host to compare ways side by side; the guest's clock runs under emulation.
    std::printf("POWERLOSS run took %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(taken).count()));
}

// What a program that trusts the disk would do: no temporary file, no flush.
void RunInPlace(const std::string& folder, const std::string& workload) {
    std::string log;
    for (const PlainFile& file : Workload(workload)) {
        const std::string path = folder + "/" + file.name;
        const Bytes rewritten = NewContent(file);
        test::WriteBytes(path, rewritten);
        log += test::ExpectedLine(path, Encrypted);
        test::WriteText(folder + "/EncrLog.log", log);
    }
}

// The disk rebuilt in memory, a state at a time, and a loop device over a copy of it.
class StateDisk {
public:
    StateDisk(const std::string& base, const std::string& path) : path_(path) {
        const int descriptor = ::open(base.c_str(), O_RDONLY);
        if (descriptor < 0) {
            Fail("cannot open " + base);
        }
        image_.resize(DiskSize(descriptor));
        for (std::size_t at = 0; at < image_.size();) {
            const ssize_t got =
                ::pread(descriptor, image_.data() + at, image_.size() - at, static_cast<off_t>(at));
            if (got <= 0) {
                Fail("cannot read " + base);
            }
            at += static_cast<std::size_t>(got);
        }
        ::close(descriptor);
    }

    std::vector<unsigned char>& Image() { return image_; }

    // Writes the image and the state's kept writes to the state's file; gives the loop
    // device that shows its partition.
    std::string Attach(const WriteLog& log, const CrashState& state) {
        const int file = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (file < 0 || ::ftruncate(file, static_cast<off_t>(image_.size())) != 0) {
            Fail("cannot make " + path_);
        }
        void* mapped = ::mmap(nullptr, image_.size(), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (mapped == MAP_FAILED) {
            Fail("cannot map " + path_);
        }
        const std::span<unsigned char> copy(static_cast<unsigned char*>(mapped), image_.size());
        std::memcpy(copy.data(), image_.data(), image_.size());
        ApplyKept(log, state, copy);
        ::munmap(mapped, image_.size());
        const int control = ::open("/dev/loop-control", O_RDWR);
        const int number = control < 0 ? -1 : ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            Fail("no loop device");
        }
        ::close(control);
        device_ = "/dev/loop" + std::to_string(number);
        loop_ = ::open(device_.c_str(), O_RDWR);
        loop_config config{};
        config.fd = static_cast<std::uint32_t>(file);
        config.info.lo_offset = PartitionStart;
        config.info.lo_sizelimit = image_.size() - PartitionStart - MarkArea;
        if (loop_ < 0 || ::ioctl(loop_, LOOP_CONFIGURE, &config) != 0) {
            Fail("cannot attach " + device_);
        }
        ::close(file);
        return device_;
    }

    void Detach() {
        ::ioctl(loop_, LOOP_CLR_FD, 0);
        ::close(loop_);
        ::unlink(path_.c_str());
    }

private:
    std::string path_;
    std::vector<unsigned char> image_;
    std::string device_;
    int loop_ = -1;
};

// The mark a request writes, or 0.
int MarkOf(const WriteLog& log, const LoggedRequest& request, std::uint64_t diskSize) {
    if (request.length == 0 || request.discard || request.offset != diskSize - MarkArea) {
        return 0;
    }
    int number = 0;
    const char* data = reinterpret_cast<const char*>(log.bytes.data() + request.data);
    return std::sscanf(data, "CORVANE-MARK %d", &number) == 1 ? number : 0;
}

int RunTool(const std::vector<std::string>& command) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& word : command) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::vector<std::string> FsckOf(const std::string& fs, const std::string& device) {
    if (fs == "vfat") {
        return {"fsck.vfat", "-n", device};
    }
    if (fs == "exfat") {
        return {"fsck.exfat", "-n", device};
    }
    if (fs == "xfs") {
        return {"xfs_repair", "-n", device};
    }
    if (fs == "btrfs") {
        return {"btrfs", "check", "--readonly", device};
    }
    return {"e2fsck", "-fn", device};
}

// A file's content, or nothing where no file bears the name; throws, naming the file, where
// one does but cannot be read.
std::optional<Bytes> ReadFile(const std::string& path) {
    try {
        return test::ReadBytes(path);
    } catch (const std::exception& error) {
        throw std::runtime_error(path.substr(path.rfind('/') + 1) +
                                 " cannot be read: " + error.what());
    }
}

// What breaks the promise in the mounted state, or nothing.
std::optional<std::string> Broken(const std::string& folder, const std::string& workload,
                                  bool runEnded) {
    std::map<std::string, Bytes> rewritten;
    for (const PlainFile& file : Workload(workload)) {
        const Bytes plain = OldContent(file);
        const Bytes encrypted = NewContent(file);
        rewritten[file.name] = encrypted;
        const auto under = ReadFile(folder + "/" + file.name);
        if (under && *under != plain && *under != encrypted) {
            return file.name + " holds neither its old nor its new content";
        }
        // What is left under the temporary name beside a whole file is a leftover only.
        if (!under) {
            const auto beside = ReadFile(folder + "/Temporary" + file.name);
            if (!(beside && (*beside == plain || *beside == encrypted))) {
                return file.name + " is whole under neither name";
            }
        }
    }
    const auto logBytes = ReadFile(folder + "/EncrLog.log");
    const std::optional<std::string> log =
        logBytes ? std::optional<std::string>(std::string(logBytes->begin(), logBytes->end()))
                 : std::nullopt;
    if (runEnded && !log) {
        return "no log after the run ended";
    }
    const std::string text = log.value_or("");
    std::size_t lines = 0;
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos;
         at = end + 2) {
        const std::string line = text.substr(at, end - at);
        ++lines;
        if (line.size() <= 160 || line.substr(160) != (Decrypting ? Decrypted : Encrypted)) {
            continue;
        }
        std::string path = line.substr(0, 160);
        path.erase(path.find_last_not_of(' ') + 1);
        const std::string name = path.substr(path.rfind('/') + 1);
        const auto found = rewritten.find(name);
        const auto under = ReadFile(folder + "/" + name);
        if (found == rewritten.end() || !under || *under != found->second) {
            return "the line says " + name + " is encrypted, but it is not";
        }
    }
    // A finished run's lines are all on the disk; each success line was checked above, and
    // a file refused (one over the size limit) keeps its content.
    if (runEnded && lines != rewritten.size()) {
        return "the log of the ended run holds " + std::to_string(lines) + " lines";
    }
    return std::nullopt;
}

int Check(const std::string& base, const std::string& logDisk, const std::string& fs,
          const std::string& workload, unsigned subsets, std::uint32_t seed) {
    StateDisk disk(base, "/tmp/state.img");
    const int logDescriptor = ::open(logDisk.c_str(), O_RDONLY);
    if (logDescriptor < 0) {
        Fail("cannot open " + logDisk);
    }
    const std::vector<unsigned char> logBytes = ReadWriteLogBytes(logDescriptor);
    ::close(logDescriptor);
    const WriteLog log = ReadWriteLog(logBytes);
    const std::uint64_t size = disk.Image().size();
    std::size_t begins = 0;
    std::size_t ends = log.requests.size();
    for (std::size_t i = 0; i < log.requests.size(); ++i) {
        const int mark = MarkOf(log, log.requests[i], size);
        if (mark == 1) {
            begins = i + 1;
        } else if (mark == 2) {
            ends = i;
        }
    }
    if (begins == 0) {
        std::printf("POWERLOSS error: the log holds no mark of the run's start\n");
        return 2;
    }
    const std::vector<CrashState> states = CrashStates(log, begins, subsets, seed);
    std::size_t applied = 0;
    std::size_t broken = 0;
    std::size_t unclean = 0;
    std::size_t ended = 0;
    ::mkdir("/state", 0755);
    for (const CrashState& state : states) {
        ApplyRequests(log, applied, state.flushed, disk.Image());
        applied = state.flushed;
        const bool runEnded = state.flushed > ends;
        ended += runEnded ? 1 : 0;
        const std::string device = disk.Attach(log, state);
        std::optional<std::string> fault;
        if (::mount(device.c_str(), "/state", fs.c_str(), 0, nullptr) != 0) {
            fault = std::string("does not mount: ") + std::strerror(errno);
        } else {
            try {
                fault = Broken("/state", workload, runEnded);
            } catch (const std::exception& error) {
                fault = error.what();
            }
            ::umount2("/state", 0);
        }
        if (RunTool(FsckOf(fs, device)) != 0) {
            ++unclean;
            std::printf("POWERLOSS unclean %s\n", state.name.c_str());
        }
        disk.Detach();
        if (fault) {
            ++broken;
            std::printf("POWERLOSS broken %s%s: %s\n", state.name.c_str(),
                        runEnded ? " (run ended)" : "", fault->c_str());
        }
    }
    std::printf("POWERLOSS states %zu broken %zu unclean %zu after-end %zu requests %zu\n",
                states.size(), broken, unclean, ended, log.requests.size());
    return 0;
}

} // namespace
} // namespace corvane::powerloss

int main(int argc, char** argv) {
    using namespace corvane::powerloss;
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        Decrypting = args.size() >= 4 && args.back() == "decrypt";
        if (args.size() == 4 && args[0] == "prepare") {
            Prepare(args[1], args[2]);
        } else if (args.size() == 3 && args[0] == "mark") {
            Mark(args[1], std::stoi(args[2]));
        } else if (args.size() == 5 && args[0] == "run" &&
                   (args[4] == "batch" || args[4] == "decrypt")) {
            RunBatch(args[1], args[2], static_cast<unsigned>(std::stoul(args[3])));
        } else if (args.size() == 5 && args[0] == "run" && args[4] == "in-place") {
            RunInPlace(args[1], args[2]);
        } else if (args.size() == 8 && args[0] == "check") {
            return Check(args[1], args[2], args[3], args[4],
                         static_cast<unsigned>(std::stoul(args[5])),
                         static_cast<std::uint32_t>(std::stoul(args[6])));
        } else {
            std::fprintf(stderr, "usage: see the head of powerloss_guest.cpp\n");
            return 2;
        }
    } catch (const std::exception& error) {
        std::printf("POWERLOSS error: %s\n", error.what());
        return 2;
    }
    return 0;
}
