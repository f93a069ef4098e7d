/*
 * Defines the slots a run starts from and closes the handles they hold, marking each closed slot
 * invalid so that a repeated drop or reset closes nothing twice.
 */
#include "transform/run_slots.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace corvane {

char FileSelection[FileSelectionSize] = {};
std::uint16_t NameOffset = 0;
FileHandle RunLog = InvalidFileHandle;
FolderHandle SelectionFolder = InvalidFolderHandle;

bool PinSelectionFolder(const char* directory) {
    // Comes before the assignment, which would otherwise overwrite the old handle and leave its
    // folder open.
    DropSelectionFolder();
    SelectionFolder = OpenFolder(directory);
    return SelectionFolder != InvalidFolderHandle;
}

void DropSelectionFolder() {
    if (SelectionFolder != InvalidFolderHandle) {
        CloseFolder(SelectionFolder);
        SelectionFolder = InvalidFolderHandle;
    }
}

void ResetRunSlots() {
    // Clears all 5000 bytes, so no names from a longer selection remain past a shorter one.
    std::memset(FileSelection, 0, sizeof FileSelection);
    NameOffset = 0;
    if (RunLog != InvalidFileHandle) {
        CloseFile(RunLog);
        RunLog = InvalidFileHandle;
    }
    DropSelectionFolder();
}

// hardware_concurrency may not know, and says 0.
unsigned RunWorkers = std::clamp(std::thread::hardware_concurrency(), 1u, MaxRunWorkers);
unsigned RunGroupFiles = MaxGroupFiles;

} // namespace corvane
