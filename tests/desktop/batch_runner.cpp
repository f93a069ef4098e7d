// A batch run over named files of one folder, as the run page starts it, for tests that
// watch the folder from outside the program:
//
//     batch_runner encrypt|decrypt FOLDER KEY NAME...
//
// KEY is eight hexadecimal digits; the log is FOLDER/../EncrLog.log or DecrLog.log, beside
// the folder so that a watcher of the folder sees only the chosen files. CORVANE_RUN_WORKERS
// and CORVANE_RUN_GROUP_FILES, where set, take the place of RunWorkers and RunGroupFiles, so
// that a measurement can set them from outside.
#include "app/run_slots.h"
#include "base/selection_layout.h"
#include "files/file_services.h"
#include "transform/batch_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace corvane;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 4 || (args[0] != "encrypt" && args[0] != "decrypt")) {
        std::fprintf(stderr, "usage: batch_runner encrypt|decrypt FOLDER KEY NAME...\n");
        return 2;
    }
    const bool encrypt = args[0] == "encrypt";
    const std::string& folder = args[1];
    std::size_t offset = 0;
    const std::string layout =
        SelectionLayout(folder, std::vector<std::string>(args.begin() + 3, args.end()), offset);
    if (layout.size() > FileSelectionSize) {
        std::fprintf(stderr, "batch_runner: the names do not fit the selection\n");
        return 2;
    }
    NameOffset = static_cast<std::uint16_t>(offset);
    std::memset(FileSelection, 0, FileSelectionSize);
    layout.copy(FileSelection, layout.size());
    const std::string log = folder + (encrypt ? "/../EncrLog.log" : "/../DecrLog.log");
    RunLog = OpenFile(log.c_str(), FileAccess::Write, FileDisposition::CreateAlways);
    if (RunLog == InvalidFileHandle || !PinSelectionFolder(folder.c_str())) {
        std::fprintf(stderr, "batch_runner: cannot start the run\n");
        return 1;
    }
    if (const char* workers = std::getenv("CORVANE_RUN_WORKERS")) {
        RunWorkers = static_cast<unsigned>(std::stoul(workers));
    }
    if (const char* groupFiles = std::getenv("CORVANE_RUN_GROUP_FILES")) {
        RunGroupFiles = static_cast<unsigned>(std::stoul(groupFiles));
    }
    const auto key = static_cast<CipherKey>(std::stoul(args[2], nullptr, 16));
    ProcessSelection(TakeRunInputs(encrypt ? RunDirection::Encrypt : RunDirection::Decrypt, key,
                                   folder.c_str(), FileSelection));
    DropSelectionFolder();
    return 0;
}
